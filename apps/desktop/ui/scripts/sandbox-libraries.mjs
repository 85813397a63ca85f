// Builds the libraries a custom visualization module may use into the three script modules the
// pages serve under /sandbox/ (an import of another offered library is written "zeduv:<name>",
// which the sandbox worker rewrites), checks that each file exports exactly the names listed
// below, and writes the description the core compiles in (libraries.json), with the module API's
// version from src/sandbox/contract.ts. Without --write a description that differs from the
// committed one fails the build.
//
//   node scripts/sandbox-libraries.mjs <out dir> <libraries.json> [--write]
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { rolldown } from 'rolldown';
import { recordBundled } from './bundled-modules.mjs';

const [outDir, descriptionPath, mode] = process.argv.slice(2);
if (!outDir || !descriptionPath) {
  console.error('usage: sandbox-libraries.mjs <out dir> <libraries.json> [--write]');
  process.exit(2);
}

const jsm = 'three/examples/jsm';
// Every export of the add-ons file and the module it comes from; a name written "* as" is the
// module's namespace.
const addons = {
  BokehPass: 'postprocessing/BokehPass.js',
  BufferGeometryUtils: '* as utils/BufferGeometryUtils.js',
  ClearPass: 'postprocessing/ClearPass.js',
  CopyShader: 'shaders/CopyShader.js',
  EffectComposer: 'postprocessing/EffectComposer.js',
  FXAAPass: 'postprocessing/FXAAPass.js',
  FilmPass: 'postprocessing/FilmPass.js',
  FullScreenQuad: 'postprocessing/Pass.js',
  GPUComputationRenderer: 'misc/GPUComputationRenderer.js',
  HorizontalBlurShader: 'shaders/HorizontalBlurShader.js',
  ImprovedNoise: 'math/ImprovedNoise.js',
  Line2: 'lines/Line2.js',
  LineGeometry: 'lines/LineGeometry.js',
  LineMaterial: 'lines/LineMaterial.js',
  LineSegments2: 'lines/LineSegments2.js',
  LineSegmentsGeometry: 'lines/LineSegmentsGeometry.js',
  LuminosityHighPassShader: 'shaders/LuminosityHighPassShader.js',
  MarchingCubes: 'objects/MarchingCubes.js',
  MeshSurfaceSampler: 'math/MeshSurfaceSampler.js',
  OutputPass: 'postprocessing/OutputPass.js',
  ParametricFunctions: '* as geometries/ParametricFunctions.js',
  ParametricGeometry: 'geometries/ParametricGeometry.js',
  Pass: 'postprocessing/Pass.js',
  RenderPass: 'postprocessing/RenderPass.js',
  RoomEnvironment: 'environments/RoomEnvironment.js',
  RoundedBoxGeometry: 'geometries/RoundedBoxGeometry.js',
  SavePass: 'postprocessing/SavePass.js',
  ShaderPass: 'postprocessing/ShaderPass.js',
  SimplexNoise: 'math/SimplexNoise.js',
  TexturePass: 'postprocessing/TexturePass.js',
  UnrealBloomPass: 'postprocessing/UnrealBloomPass.js',
  VerticalBlurShader: 'shaders/VerticalBlurShader.js',
};

const postprocessingExports = `AdaptiveLuminanceMaterial AdaptiveLuminancePass BlendFunction BlendMode BloomEffect BlurPass
  BokehEffect BokehMaterial BoxBlurMaterial BoxBlurPass BrightnessContrastEffect ChromaticAberrationEffect
  CircleOfConfusionMaterial ClearMaskPass ClearPass ColorAverageEffect ColorChannel ColorDepthEffect ColorEdgesMaterial
  ConvolutionMaterial CopyMaterial CopyPass DepthComparisonMaterial DepthCopyMaterial DepthCopyMode DepthCopyPass
  DepthDownsamplingMaterial DepthDownsamplingPass DepthEffect DepthMaskMaterial DepthOfFieldEffect DepthPass
  DepthPickingPass DepthSavePass DepthTestStrategy Disposable DotScreenEffect DownsamplingMaterial EdgeDetectionMaterial
  EdgeDetectionMode Effect EffectAttribute EffectComposer EffectMaterial EffectPass EffectShaderData EffectShaderSection
  FXAAEffect GaussKernel GaussianBlurMaterial GaussianBlurPass GlitchEffect GlitchMode GodRaysEffect GodRaysMaterial
  GridEffect HueSaturationEffect ImmutableTimer Initializable KawaseBlurMaterial KawaseBlurPass KernelSize LUT1DEffect
  LUT3DEffect LUTEffect LUTOperation LambdaPass LensDistortionEffect LookupTexture LookupTexture3D LuminanceMaterial
  LuminancePass MaskFunction MaskMaterial MaskPass MipmapBlurPass NoiseEffect NoiseTexture NormalPass
  OutlineEdgesMaterial OutlineEffect OutlineMaterial OverrideMaterialManager Pass PixelationEffect PredicationMode
  RawImageData RenderPass Resizable Resizer Resolution SMAAAreaImageData SMAAPreset SMAASearchImageData
  SMAAWeightsMaterial SSAOEffect SSAOMaterial SavePass ScanlineEffect Section Selection SelectiveBloomEffect SepiaEffect
  ShaderPass ShockWaveEffect TetrahedralUpscaler TextureEffect TiltShiftBlurMaterial TiltShiftBlurPass TiltShiftEffect
  Timer ToneMappingEffect ToneMappingMode UpsamplingMaterial VignetteEffect VignetteTechnique WebGLExtension version`
  .split(/\s+/)
  .filter(Boolean);

const unavailable = {
  'three/addons': [
    [
      'AfterimagePass',
      "It reads window.innerWidth, which a worker doesn't have. Fade the previous frame from a feedback render target instead (shader cookbook, Trails).",
    ],
    [
      'SMAAPass',
      "It decodes its lookup textures with Image, which a worker doesn't have. Use FXAAPass, or MSAA with `samples: 4` on the composer's render target.",
    ],
    ['OrbitControls', 'A visualization receives no input.'],
    ['GLTFLoader', 'The sandbox has no network and no files. Build geometry in code.'],
    ['TextureLoader', 'The sandbox has no network and no files. Make textures with DataTexture or CanvasTexture.'],
    ['FontLoader', 'The sandbox has no network and no files. Draw text on a 2D OffscreenCanvas and use it as a CanvasTexture.'],
    ['TextGeometry', 'It needs a font file. Draw text on a 2D OffscreenCanvas and use it as a CanvasTexture.'],
    ['CSS2DRenderer', 'A worker has no DOM.'],
    ['CSS3DRenderer', 'A worker has no DOM.'],
    ['Lensflare', 'It needs texture files.'],
  ],
  postprocessing: [
    [
      'SMAAEffect',
      "It decodes its lookup textures with Image, which a worker doesn't have, so it would silently do nothing. Use FXAAEffect, or `new EffectComposer(renderer, { multisampling: 4 })`.",
    ],
    ['SMAAImageLoader', "It needs Image, which a worker doesn't have. Use FXAAEffect or multisampling."],
    ['SMAAImageGenerator', 'It starts a nested worker, which the sandbox blocks. Use FXAAEffect or multisampling.'],
    ['ASCIIEffect', 'It draws its glyphs with document.createElement("canvas"), which a worker doesn\'t have.'],
    ['ASCIITexture', 'It needs document.createElement("canvas"), which a worker doesn\'t have.'],
    ['LUT3dlLoader', 'The sandbox has no network and no files. Build a LookupTexture from data.'],
    ['LUTCubeLoader', 'The sandbox has no network and no files. Build a LookupTexture from data.'],
    [
      'GammaCorrectionEffect',
      "It's deprecated, and its shader doesn't compile with this three.js. The composer already outputs sRGB; for contrast use BrightnessContrastEffect or ToneMappingEffect.",
    ],
    ['RealisticBokehEffect', "It's deprecated, and its shader doesn't compile with this three.js. Use DepthOfFieldEffect."],
  ],
};

// The module API's version is the one the contract a module implements declares.
const contract = readFileSync(new URL('../src/sandbox/contract.ts', import.meta.url), 'utf8');
const apiVersion = Number(/^export const MODULE_API_VERSION = (\d+);$/m.exec(contract)?.[1]);
if (!Number.isInteger(apiVersion)) {
  console.error('sandbox libraries: src/sandbox/contract.ts declares no MODULE_API_VERSION');
  process.exit(1);
}

const version = (name) => JSON.parse(readFileSync(new URL(`../node_modules/${name}/package.json`, import.meta.url), 'utf8')).version;
const byUnits = (a, b) => (a < b ? -1 : a > b ? 1 : 0);

// The entries live beside the packages, so that their imports resolve.
const work = mkdtempSync(new URL('../node_modules/.zeduv-sandbox-', import.meta.url).pathname);
const failures = [];
const bundled = [];
async function bundle(file, entrySource, external) {
  const entry = join(work, file);
  writeFileSync(entry, entrySource);
  const build = await rolldown({ input: entry, external, cwd: new URL('..', import.meta.url).pathname, logLevel: 'silent' });
  const { output } = await build.generate({ format: 'esm', codeSplitting: false });
  await build.close();
  const chunk = output.find((o) => o.type === 'chunk');
  bundled.push(chunk);
  let code = chunk.code;
  for (const dep of external) {
    code = code.replace(new RegExp(`from\\s*["']${dep}["']`, 'g'), `from ${JSON.stringify(`zeduv:${dep}`)}`);
  }
  const bare = [...code.matchAll(/(?:^|[;\n])\s*(?:import|export)[^;"']*from\s*["']([^"']+)["']/g)]
    .map((m) => m[1])
    .filter((s) => !s.startsWith('zeduv:'));
  if (bare.length) failures.push(`${file} still imports ${[...new Set(bare)].join(', ')}`);
  writeFileSync(join(outDir, file), code);
  return [...chunk.exports].sort(byUnits);
}

try {
  mkdirSync(outDir, { recursive: true });
  await bundle('three.js', "export * from 'three';\n", []);

  const addonEntry = Object.entries(addons)
    .map(([name, from]) =>
      from.startsWith('* as ') ? `export * as ${name} from '${jsm}/${from.slice(5)}';` : `export { ${name} } from '${jsm}/${from}';`,
    )
    .join('\n');
  const addonExports = await bundle('three-addons.js', addonEntry + '\n', ['three']);
  const ppExports = await bundle('postprocessing.js', `export { ${postprocessingExports.join(', ')} } from 'postprocessing';\n`, ['three']);

  const expectAddons = Object.keys(addons).sort(byUnits);
  const expectPp = [...postprocessingExports].sort(byUnits);
  if (JSON.stringify(addonExports) !== JSON.stringify(expectAddons)) failures.push(`three-addons.js exports ${addonExports.join(', ')}`);
  if (JSON.stringify(ppExports) !== JSON.stringify(expectPp)) failures.push(`postprocessing.js exports ${ppExports.join(', ')}`);
  for (const [lib, exported] of [
    ['three/addons', addonExports],
    ['postprocessing', ppExports],
  ])
    for (const [name] of unavailable[lib])
      if (exported.includes(name)) failures.push(`${lib} exports ${name}, which is listed as unavailable`);

  const entry = (name, contextKey, libVersion, dependsOn, exports, left) => ({
    name,
    context_key: contextKey,
    version: libVersion,
    depends_on: dependsOn,
    exports,
    unavailable: left.map(([n, reason]) => ({ name: n, reason })),
  });
  const description = {
    api_version: apiVersion,
    libraries: [
      entry('three', 'THREE', version('three'), [], [], []),
      entry('three/addons', 'addons', version('three'), ['three'], addonExports, unavailable['three/addons']),
      entry('postprocessing', 'postprocessing', version('postprocessing'), ['three'], ppExports, unavailable.postprocessing),
    ],
  };
  const text = JSON.stringify(description, null, 2) + '\n';
  recordBundled('sandbox-libraries', bundled);
  if (mode === '--write') writeFileSync(descriptionPath, text);
  else if (readFileSync(descriptionPath, 'utf8') !== text)
    failures.push(`${descriptionPath} differs from the libraries as built; regenerate it with --write`);
} finally {
  rmSync(work, { recursive: true, force: true });
}
if (failures.length) {
  for (const f of failures) console.error(`sandbox libraries: ${f}`);
  process.exit(1);
}

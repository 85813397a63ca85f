// The moving background's fragment stages: the folded noise field (computed small), and the
// composite that scatters, grains and, under glass, bends it.
import { gnoise } from '../helpers';

export const fieldShader = `#version 300 es
precision highp float;
uniform vec2 uResolution;
uniform float uTime;
uniform float uFrequency;
uniform float uWarp;
uniform float uBands;
uniform vec3 uRamp[7];
uniform vec3 uAccentHigh;
uniform vec3 uAccentLow;
out vec4 outColor;
${gnoise}
const float TERRACES = 18.0;
const int LAST_STOP = 6;

vec3 ramp(float value) {
  float x = clamp(value, 0.0, 1.0) * float(LAST_STOP);
  int i = min(int(floor(x)), LAST_STOP - 1);
  return mix(uRamp[i], uRamp[i + 1], smoothstep(0.0, 1.0, x - float(i)));
}

void main() {
  vec2 p = (gl_FragCoord.xy - 0.5 * uResolution) / min(uResolution.x, uResolution.y) * uFrequency;
  float y = gl_FragCoord.y / uResolution.y;
  float t = uTime;
  // Bounded drift: however long it runs, the noise's inputs stay small.
  vec3 A = vec3(sin(0.043 * t), cos(0.037 * t), sin(0.029 * t + 1.3)) * 1.6;
  vec3 B = vec3(cos(0.031 * t + 0.7), sin(0.047 * t), cos(0.023 * t + 2.1)) * 1.6;
  vec2 q = vec2(gnoise(vec3(p + A.xy, A.z)), gnoise(vec3(p + vec2(5.2, 1.3) - B.xy, B.z)));
  vec2 s = vec2(gnoise(vec3(p + 1.6 * uWarp * q + vec2(1.7, 9.2), B.x)),
                gnoise(vec3(p + 1.6 * uWarp * q + vec2(8.3, 2.8), A.y)));
  vec2 folded = p + 1.4 * uWarp * s;
  float n = gnoise(vec3(folded, 0.5 * A.x));
  float v = 0.53 + 0.9 * (y - 0.5) + 0.72 * n + 0.014 * gnoise(vec3(11.0 * p, B.y));
  float x = TERRACES * v;
  float stepped = (floor(x) + smoothstep(0.4, 0.6, fract(x))) / TERRACES;
  float value = mix(v, stepped, uBands);
  vec3 colour = ramp(value);
  float pool = gnoise(vec3(0.8 * folded + vec2(3.1, 7.7), 0.5 * B.z));
  float high = smoothstep(0.62, 0.8, value);
  float low = smoothstep(0.2, 0.32, value) * (1.0 - smoothstep(0.5, 0.62, value));
  colour = mix(colour, uAccentHigh, smoothstep(0.04, 0.3, pool) * high * 0.9);
  colour = mix(colour, uAccentLow, smoothstep(0.04, 0.3, -pool) * low * 0.9);
  outColor = vec4(colour, 1.0);
}
`;

const compositeBody = `
precision highp float;
uniform sampler2D uField;
uniform vec2 uResolution;
uniform float uGrain;
uniform float uGrainPx;
uniform float uDiffusion;
#ifdef LENS
uniform sampler2D uLensMap;
uniform vec4 uLensRect;
uniform float uLensRadius;
uniform float uLensScale;
uniform float uLensDispersion;
#endif
out vec4 outColor;

// An integer hash: sine-based hashes show patterns at pixel coordinates on some processors.
uvec2 pcg2d(uvec2 v) {
  v = v * 1664525u + 1013904223u;
  v.x += v.y * 1664525u;
  v.y += v.x * 1664525u;
  v = v ^ (v >> 16u);
  v.x += v.y * 1664525u;
  v.y += v.x * 1664525u;
  v = v ^ (v >> 16u);
  return v;
}

vec2 unit(uvec2 h) { return vec2(h) / 4294967295.0; }

vec3 field(vec2 at) { return texture(uField, at / uResolution).rgb; }

float roundRectDistance(vec2 p, vec2 halfSize, float r) {
  vec2 q = abs(p) - halfSize + r;
  return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
}

void main() {
  vec2 px = gl_FragCoord.xy;
  uvec2 cell = uvec2(px / uGrainPx);
  vec2 h1 = unit(pcg2d(cell));
  vec2 h2 = unit(pcg2d(cell + 7919u));
  vec2 h3 = unit(pcg2d(cell + 104729u));
  vec2 at = px + (h1 + h2 - 1.0) * uDiffusion * min(uResolution.x, uResolution.y);
#ifdef LENS
  vec2 local = (px - uLensRect.xy) / uLensRect.zw;
  float edge = roundRectDistance((local - 0.5) * uLensRect.zw, 0.5 * uLensRect.zw, uLensRadius);
  float coverage = 1.0 - smoothstep(-1.0, 1.0, edge);
  if (coverage <= 0.0) discard;
  vec2 bend = (texture(uLensMap, vec2(local.x, 1.0 - local.y)).rg - 0.5) * uLensScale * coverage;
  bend.y = -bend.y;
  vec3 colour = vec3(field(at + bend * (1.0 + 0.22 * uLensDispersion)).r,
                     field(at + bend * (1.0 + 0.11 * uLensDispersion)).g,
                     field(at + bend).b);
#else
  vec3 colour = field(at);
#endif
  float luma = dot(colour, vec3(0.2126, 0.7152, 0.0722));
  float midtones = 4.0 * luma * (1.0 - luma);
  colour += (h3.x + h3.y - 1.0) * uGrain * (0.6 + 0.8 * midtones);
  outColor = vec4(colour, 1.0);
}
`;

export const compositeShader = `#version 300 es${compositeBody}`;
export const lensShader = `#version 300 es
#define LENS 1${compositeBody}`;

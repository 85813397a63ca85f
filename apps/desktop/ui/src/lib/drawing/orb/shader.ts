// The orb's fragment stage: a noise-displaced sphere ray-marched inside a bounding sphere, shaded
// in a soft cartoon style with a dark rim band and an ink outline, with an analytic halo, on a
// transparent canvas (premultiplied).
import { gnoise } from '../helpers';

export const orbShader = `#version 300 es
precision highp float;
uniform vec2 uResolution;
uniform float uTime;
uniform float uRadius;
uniform float uGlow;
uniform float uWobble;
uniform vec3 uBase;
uniform vec3 uTop;
uniform vec3 uBottom;
uniform vec3 uShadow;
uniform vec3 uEdge;
uniform vec3 uInk;
uniform vec3 uGlowColor;
uniform float uLumpFreq;
uniform float uLumpDetail;
uniform float uMorphSpeed;
uniform float uRotationSpeed;
uniform float uOpacity;
uniform float uEdgeTranslucency;
uniform float uGloss;
uniform float uOutlinePx;
uniform float uEdgeBand;
uniform float uEdgeBandOpacity;
uniform float uGlowIntensity;
uniform float uGlowSpread;
uniform int uSteps;
out vec4 outColor;
${gnoise}
const float CAM_DIST = 4.2;
const float TAN_HALF_FOV = 0.445;
const int MAX_STEPS = 64;
const float SURF_EPS = 0.0015;
const float STEP_RELAX = 0.55;

// Lumps sampled on the direction, so they scale with the radius; the drift is bounded.
float displacement(vec3 dir) {
  float t = uTime * uMorphSpeed;
  vec3 drift = vec3(sin(0.21 * t), cos(0.17 * t), sin(0.13 * t)) * 0.9;
  float a = uTime * 0.08 * uRotationSpeed;
  vec3 q = vec3(dir.x * cos(a) + dir.z * sin(a), dir.y, -dir.x * sin(a) + dir.z * cos(a));
  return gnoise(q * uLumpFreq + drift)
       + uLumpDetail * gnoise(q * uLumpFreq * 1.94 - drift.zxy + vec3(0.0, 0.05 * t, 0.0));
}

float surface(vec3 p) {
  float r = length(p);
  vec3 dir = p / max(r, 0.0001);
  return r - uRadius * (1.0 + uWobble * displacement(dir));
}

vec3 shade(vec3 n, vec3 d) {
  vec3 key = normalize(vec3(-0.55, 0.85, 0.75));
  vec3 fill = normalize(vec3(0.7, -0.45, 0.55));
  vec3 accent = normalize(vec3(0.85, 0.7, 0.35));
  float f = clamp(dot(n, -d), 0.0, 1.0);
  float fresnel = pow(1.0 - f, 3.0);
  float up = 0.5 * n.y + 0.5;
  vec3 env = mix(uBase, uTop, smoothstep(0.45, 1.0, up));
  env = mix(uBottom, env, smoothstep(0.0, 0.42, up));
  float k = clamp(0.5 * dot(n, key) + 0.5, 0.0, 1.0);
  float l = clamp(0.5 * dot(n, fill) + 0.5, 0.0, 1.0);
  vec3 colour = mix(uBase, env, 0.45 + 0.4 * fresnel);
  colour *= mix(uShadow, vec3(1.0, 0.95, 0.98), k) * (0.6 + 0.4 * k);
  colour += env * 0.12 * l;
  vec3 v = -d;
  vec3 hKey = normalize(key + v);
  vec3 hAccent = normalize(accent + v);
  vec3 hFill = normalize(fill + v);
  float nk = max(dot(n, hKey), 0.0);
  colour += uGloss * (vec3(0.9 * pow(nk, 160.0) + 0.22 * pow(max(dot(n, hAccent), 0.0), 140.0) + 0.12 * pow(nk, 5.0))
                      + uTop * 0.10 * pow(max(dot(n, hFill), 0.0), 40.0));
  colour += env * fresnel * 0.3;
  float mid = 1.0 - smoothstep(uEdgeBand + 0.03, uEdgeBand + 0.15, f);
  float inkBand = 1.0 - smoothstep(uEdgeBand - 0.07, uEdgeBand, f);
  colour = mix(colour, mix(colour, uEdge, 0.3), mid * uEdgeBandOpacity / 0.92);
  colour = mix(colour, uEdge, inkBand * uEdgeBandOpacity);
  return colour;
}

void main() {
  float s = min(uResolution.x, uResolution.y);
  vec2 uv = (gl_FragCoord.xy - 0.5 * uResolution) / s;
  vec3 o = vec3(0.0, 0.0, CAM_DIST);
  vec3 d = normalize(vec3(2.0 * TAN_HALF_FOV * uv, -1.0));
  float px = 2.0 * TAN_HALF_FOV * (CAM_DIST - uRadius) / s;
  float outlineWidth = uOutlinePx * px;

  float od = dot(o, d);
  float c = sqrt(max(dot(o, o) - od * od, 0.0));
  float g = max(c - uRadius, 0.0) / uRadius;
  float tight = exp(-10.0 * g / uGlowSpread);
  float wide = exp(-3.2 * g / uGlowSpread);
  float haloAlpha = (0.30 * tight + 0.11 * wide) * (0.3 + 0.7 * uGlow) * uGlowIntensity;

  vec3 colour = vec3(0.0);
  float alpha = 0.0;
  float bound = uRadius * (1.0 + uWobble * (1.0 + uLumpDetail) * 1.25) + outlineWidth + px;
  float disc = od * od - (dot(o, o) - bound * bound);
  if (disc > 0.0) {
    float root = sqrt(disc);
    float far = -od + root;
    if (far > 0.0) {
      float t = max(-od - root, 0.0);
      bool hit = false;
      float best = 1e9;
      vec3 bestP = o + d * t;
      for (int i = 0; i < MAX_STEPS; i++) {
        if (i >= uSteps) break;
        vec3 p = o + d * t;
        float dist = surface(p);
        if (dist < best) { best = dist; bestP = p; }
        if (dist < SURF_EPS) { hit = true; break; }
        t += STEP_RELAX * dist;
        if (t > far) break;
      }
      float coverage = hit ? 1.0 : 1.0 - smoothstep(0.0, 1.4 * px, best);
      float outline = hit ? 0.0 : 1.0 - smoothstep(outlineWidth - px, outlineWidth + px, best);
      if (coverage > 0.0) {
        vec2 e = vec2(0.004, 0.0);
        vec3 n = normalize(vec3(surface(bestP + e.xyy) - surface(bestP - e.xyy),
                                surface(bestP + e.yxy) - surface(bestP - e.yxy),
                                surface(bestP + e.yyx) - surface(bestP - e.yyx)));
        vec3 surfaceColour = shade(n, d);
        float f = clamp(dot(n, -d), 0.0, 1.0);
        coverage *= uOpacity * mix(1.0, 1.0 - uEdgeTranslucency, pow(1.0 - f, 4.0));
        alpha = coverage;
        colour = surfaceColour * coverage;
      }
      float ink = outline * (1.0 - alpha);
      colour += uInk * ink;
      alpha += ink;
    }
  }
  float halo = haloAlpha * (1.0 - alpha);
  colour += uGlowColor * halo;
  alpha += halo;
  outColor = vec4(colour, alpha);
}
`;

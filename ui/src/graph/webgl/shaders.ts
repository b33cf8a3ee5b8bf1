// The renderer's GLSL. No uniform is declared in both stages of a program:
// some drivers refuse to link stages that declare one uniform at different
// default precisions.

// World to screen (device pixels, y down) to clip space, shared by the
// node and segment vertex stages.
const TO_CLIP = `
vec4 toClip(vec2 screen) {
  return vec4(screen.x / (uViewport.x * 0.5) - 1.0, 1.0 - screen.y / (uViewport.y * 0.5), 0.0, 1.0);
}`;

export const BACKGROUND_VS = `#version 300 es
layout(location = 0) in vec2 aCorner;
void main() { gl_Position = vec4(aCorner, 0.0, 1.0); }`;

export const BACKGROUND_FS = `#version 300 es
precision highp float;
uniform vec2 uBuffer;
out vec4 outColor;
void main() {
  vec2 uv = gl_FragCoord.xy / uBuffer;
  vec2 p = (uv - vec2(0.5, 0.56)) / 0.65;
  float d = length(p);
  vec3 c = mix(vec3(15.0, 17.0, 27.0) / 255.0, vec3(8.0, 9.0, 16.0) / 255.0, smoothstep(0.0, 0.52, d));
  c = mix(c, vec3(3.0, 4.0, 9.0) / 255.0, smoothstep(0.52, 1.0, d));
  // dither keeps the dark gradient from banding on 8-bit displays
  float n = fract(sin(dot(gl_FragCoord.xy, vec2(12.9898, 78.233))) * 43758.5453);
  outColor = vec4(c + (n - 0.5) / 255.0, 1.0);
}`;

export const NODE_VS = `#version 300 es
precision highp float;
layout(location = 0) in vec2 aCorner;
layout(location = 1) in vec2 aPos;
layout(location = 2) in float aRadius;
layout(location = 3) in vec3 aColor;
layout(location = 4) in float aDepth;
uniform vec2 uViewport;
uniform float uScale;
uniform vec2 uPan;
uniform float uMinPx;
uniform float uExtent;
uniform float uTime;
out vec2 vLocal;
out vec2 vQuad;
out vec3 vColor;
out float vDepth;
out float vPulse;
out float vPx;
${TO_CLIP}
void main() {
  // a soft floor in quadrature: small nodes stay visible, large ones in proportion
  float r = aRadius * uScale;
  float px = sqrt(r * r + uMinPx * uMinPx);
  vec2 screen = aPos * uScale + uPan + aCorner * px * uExtent;
  gl_Position = toClip(screen);
  vLocal = aCorner * uExtent;
  vQuad = aCorner;
  vColor = aColor;
  vDepth = clamp(aDepth, 0.0, 1.0);
  vPulse = 0.5 + 0.5 * sin(0.55 * uTime + float(gl_InstanceID) * 2.399963);
  vPx = px;
}`;

export const GLOW_FS = `#version 300 es
precision highp float;
uniform float uGlow;
in vec2 vLocal;
in vec2 vQuad;
in vec3 vColor;
in float vDepth;
in float vPulse;
in float vPx;
out vec4 outColor;
void main() {
  float d = length(vLocal);
  float amp = uGlow * (0.55 + 0.45 * vPulse) * mix(0.42, 1.0, vDepth);
  if (d > 1.0) {
    float t = clamp(1.0 - length(vQuad), 0.0, 1.0);
    // the quad's corners add nothing; skipping them saves their blending
    if (t <= 0.0) discard;
    float g = pow(t, 2.4);
    outColor = vec4(vColor * g * amp, 0.9 * g * amp);
  } else {
    // flat inside the disc: a hole there would show as a dark ring
    float a = amp * 0.34;
    outColor = vec4(vColor * a, a);
  }
}`;

export const NODE_FS = `#version 300 es
precision highp float;
in vec2 vLocal;
in vec2 vQuad;
in vec3 vColor;
in float vDepth;
in float vPulse;
in float vPx;
out vec4 outColor;
void main() {
  float d = length(vLocal);
  if (d > 1.0) discard;
  float z = sqrt(max(0.0, 1.0 - d * d));
  vec3 n = vec3(vLocal, z);
  vec3 L = normalize(vec3(-0.5, -0.62, 0.6));
  float diffuse = max(0.0, dot(n, L));
  float shade = 0.42 + 0.72 * diffuse;
  float specular = pow(diffuse, 20.0) * (0.42 + 0.22 * vPulse);
  float rim = pow(1.0 - z, 3.0) * 0.30;
  // highlights follow the fill's own brightness, so dimmed nodes stay dim
  float intensity = max(max(vColor.r, vColor.g), vColor.b);
  vec3 lit = vColor * shade + (specular + rim) * intensity;
  float aa = clamp(1.0 / max(vPx, 1.0), 0.02, 0.5);
  outColor = vec4(lit, (1.0 - smoothstep(1.0 - aa, 1.0, d)) * mix(0.72, 1.0, vDepth));
}`;

export const SEGMENT_VS = `#version 300 es
precision highp float;
layout(location = 0) in vec2 aCorner;
layout(location = 1) in vec4 aSeg;
uniform vec2 uViewport;
uniform float uScale;
uniform vec2 uPan;
uniform float uWidth;
out float vAcross;
out float vAlong;
out float vLen;
flat out float vPhase;
${TO_CLIP}
void main() {
  vec2 a = aSeg.xy * uScale + uPan;
  vec2 b = aSeg.zw * uScale + uPan;
  vec2 dir = b - a;
  float len = length(dir);
  vec2 t = len > 0.0001 ? dir / len : vec2(1.0, 0.0);
  vec2 normal = vec2(-t.y, t.x);
  gl_Position = toClip(mix(a, b, aCorner.x) + normal * aCorner.y * uWidth * 0.5);
  vAcross = aCorner.y;
  vAlong = aCorner.x;
  vLen = max(len, 0.0001);
  vPhase = fract(float(gl_InstanceID) * 0.6180339887);
}`;

export const LINE_FS = `#version 300 es
precision highp float;
uniform vec3 uColor;
uniform float uAlpha;
in float vAcross;
in float vAlong;
in float vLen;
flat in float vPhase;
out vec4 outColor;
void main() {
  // solid on the spine, nothing at the rim, in place of multisampling
  outColor = vec4(uColor, uAlpha * pow(1.0 - abs(vAcross), 1.5));
}`;

export const LINE_PARTICLE_FS = `#version 300 es
precision highp float;
uniform vec3 uColor;
uniform float uAlpha;
uniform float uTime;
in float vAcross;
in float vAlong;
in float vLen;
flat in float vPhase;
out vec4 outColor;
const float SPEED_PX = 190.0;
const float TAIL_PX = 30.0;
const float MIN_TRAVEL_PX = 64.0;
const vec3 HEAD_COLOR = vec3(1.0, 0.97, 0.86);
const float HEAD_GAIN = 0.85;
void main() {
  float profile = pow(1.0 - abs(vAcross), 1.5);
  float head = fract(uTime * SPEED_PX / max(vLen, MIN_TRAVEL_PX) + vPhase);
  float behind = fract(head - vAlong) * vLen;
  // the tail reaches exactly 0 at the far end of the segment
  float tailFloor = exp(-vLen / TAIL_PX);
  float comet = (exp(-behind / TAIL_PX) - tailFloor) / max(0.0001, 1.0 - tailFloor);
  outColor = vec4(uColor + HEAD_COLOR * comet * HEAD_GAIN, min(1.0, uAlpha * profile * (1.0 + comet)));
}`;

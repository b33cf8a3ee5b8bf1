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

// The backdrop, and over it the layer that the links and glows were drawn
// into (premultiplied by its own blending): the layer's colour plus the
// backdrop times what the layer left uncovered, as blending each link and
// glow straight onto the backdrop gives.
export const BACKGROUND_FS = `#version 300 es
precision highp float;
uniform vec2 uBuffer;
uniform sampler2D uLayer;
uniform bool uLayered;
out vec4 outColor;
void main() {
  vec2 uv = gl_FragCoord.xy / uBuffer;
  vec2 p = (uv - vec2(0.5, 0.56)) / 0.65;
  float d = length(p);
  vec3 c = mix(vec3(15.0, 17.0, 27.0) / 255.0, vec3(8.0, 9.0, 16.0) / 255.0, smoothstep(0.0, 0.52, d));
  c = mix(c, vec3(3.0, 4.0, 9.0) / 255.0, smoothstep(0.52, 1.0, d));
  // dither keeps the dark gradient from banding on 8-bit displays
  float n = fract(sin(dot(gl_FragCoord.xy, vec2(12.9898, 78.233))) * 43758.5453);
  c += (n - 0.5) / 255.0;
  if (uLayered) {
    vec4 layer = texelFetch(uLayer, ivec2(gl_FragCoord.xy), 0);
    c = layer.rgb + (1.0 - layer.a) * c;
  }
  outColor = vec4(c, 1.0);
}`;

// What is the same over a whole node (its colour, breathing, depth and
// on-screen size) is worked out once per corner and handed down flat, so a
// fragment only finds where it lies on the quad.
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
uniform float uTrim;
uniform float uTime;
uniform float uGlow;
out vec2 vQuad;
flat out float vExtent;
flat out vec3 vColor;
// glow amplitude, specular gain, edge feather, node opacity
flat out vec4 vShade;
flat out float vRim;
${TO_CLIP}
void main() {
  // a soft floor in quadrature: small nodes stay visible, large ones in proportion
  float r = aRadius * uScale;
  float px = sqrt(r * r + uMinPx * uMinPx);
  // uTrim leaves out the rim of the quad where nothing would show
  vec2 corner = aCorner * uTrim;
  vec2 screen = aPos * uScale + uPan + corner * px * uExtent;
  gl_Position = toClip(screen);
  vQuad = corner;
  vExtent = uExtent;
  vColor = aColor;
  float depth = clamp(aDepth, 0.0, 1.0);
  float pulse = 0.5 + 0.5 * sin(0.55 * uTime + float(gl_InstanceID) * 2.399963);
  // highlights follow the fill's own brightness, so dimmed nodes stay dim
  float intensity = max(max(aColor.r, aColor.g), aColor.b);
  vShade = vec4(
    uGlow * (0.55 + 0.45 * pulse) * mix(0.42, 1.0, depth),
    (0.42 + 0.22 * pulse) * intensity,
    clamp(1.0 / max(px, 1.0), 0.02, 0.5),
    mix(0.72, 1.0, depth));
  vRim = 0.30 * intensity;
}`;

export const GLOW_FS = `#version 300 es
precision highp float;
in vec2 vQuad;
flat in float vExtent;
flat in vec3 vColor;
flat in vec4 vShade;
out vec4 outColor;
void main() {
  float q = length(vQuad);
  float amp = vShade.x;
  if (q * vExtent > 1.0) {
    float t = clamp(1.0 - q, 0.0, 1.0);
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
in vec2 vQuad;
flat in float vExtent;
flat in vec3 vColor;
flat in vec4 vShade;
flat in float vRim;
out vec4 outColor;
void main() {
  vec2 local = vQuad * vExtent;
  float d = length(local);
  if (d > 1.0) discard;
  float z = sqrt(max(0.0, 1.0 - d * d));
  vec3 n = vec3(local, z);
  vec3 L = normalize(vec3(-0.5, -0.62, 0.6));
  float diffuse = max(0.0, dot(n, L));
  float shade = 0.42 + 0.72 * diffuse;
  // diffuse^20 and (1 − z)³ by multiplication, cheaper than pow on a
  // software rasterizer
  float d2 = diffuse * diffuse;
  float d4 = d2 * d2;
  float d16 = d4 * d4 * d4 * d4;
  float specular = d16 * d4 * vShade.y;
  float w = 1.0 - z;
  float rim = w * w * w * vRim;
  vec3 lit = vColor * shade + specular + rim;
  float aa = vShade.z;
  outColor = vec4(lit, (1.0 - smoothstep(1.0 - aa, 1.0, d)) * vShade.w);
}`;

// Segments are drawn one of two ways, with the same look: as instanced quads
// (two triangles each), or, where the engine draws wide lines, as instanced
// wide lines whose fragments find their place across the segment from their
// own position. A software rasterizer sets up one line far faster than two
// triangles, and the edges are most of a large graph's frame.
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

export const SEGMENT_LINE_VS = `#version 300 es
precision highp float;
layout(location = 0) in float aEnd;
layout(location = 1) in vec4 aSeg;
uniform vec2 uViewport;
uniform float uScale;
uniform vec2 uPan;
flat out vec2 vStart;
flat out vec2 vDir;
flat out float vLen;
flat out float vPhase;
${TO_CLIP}
void main() {
  vec2 a = aSeg.xy * uScale + uPan;
  vec2 b = aSeg.zw * uScale + uPan;
  gl_Position = toClip(mix(a, b, aEnd));
  // in window coordinates (y up), where gl_FragCoord is
  vec2 dir = vec2(b.x - a.x, a.y - b.y);
  float len = length(dir);
  vStart = vec2(a.x, uViewport.y - a.y);
  vDir = len > 0.0001 ? dir / len : vec2(1.0, 0.0);
  vLen = max(len, 0.0001);
  vPhase = fract(float(gl_InstanceID) * 0.6180339887);
}`;

// Where a segment's fragment lies: across (−1 to 1 over the line's width),
// along (0 at the start, 1 at the end) and the segment's length in pixels.
const QUAD_PLACE = `
in float vAcross;
in float vAlong;
in float vLen;
flat in float vPhase;
void place(out float across, out float along, out float len) {
  across = vAcross;
  along = vAlong;
  len = vLen;
}`;

const LINE_PLACE = `
uniform float uWidth;
flat in vec2 vStart;
flat in vec2 vDir;
flat in float vLen;
flat in float vPhase;
void place(out float across, out float along, out float len) {
  vec2 p = gl_FragCoord.xy - vStart;
  across = (p.x * vDir.y - p.y * vDir.x) / (uWidth * 0.5);
  along = clamp(dot(p, vDir) / vLen, 0.0, 1.0);
  len = vLen;
}`;

const lineFs = (place: string) => `#version 300 es
precision highp float;
uniform vec3 uColor;
uniform float uAlpha;
${place}
out vec4 outColor;
void main() {
  float across, along, len;
  place(across, along, len);
  // solid on the spine, nothing at the rim, in place of multisampling;
  // (1 − |across|)^1.5 as s·√s, cheaper than pow on a software rasterizer
  float s = max(0.0, 1.0 - abs(across));
  outColor = vec4(uColor, uAlpha * s * sqrt(s));
}`;

const lineParticleFs = (place: string) => `#version 300 es
precision highp float;
uniform vec3 uColor;
uniform float uAlpha;
uniform float uTime;
${place}
out vec4 outColor;
const float SPEED_PX = 190.0;
const float TAIL_PX = 30.0;
const float MIN_TRAVEL_PX = 64.0;
const vec3 HEAD_COLOR = vec3(1.0, 0.97, 0.86);
const float HEAD_GAIN = 0.85;
void main() {
  float across, along, len;
  place(across, along, len);
  float s = max(0.0, 1.0 - abs(across));
  float profile = s * sqrt(s);
  float head = fract(uTime * SPEED_PX / max(len, MIN_TRAVEL_PX) + vPhase);
  float behind = fract(head - along) * len;
  // the tail reaches exactly 0 at the far end of the segment
  float tailFloor = exp(-len / TAIL_PX);
  float comet = (exp(-behind / TAIL_PX) - tailFloor) / max(0.0001, 1.0 - tailFloor);
  outColor = vec4(uColor + HEAD_COLOR * comet * HEAD_GAIN, min(1.0, uAlpha * profile * (1.0 + comet)));
}`;

export const LINE_FS = lineFs(QUAD_PLACE);
export const LINE_PARTICLE_FS = lineParticleFs(QUAD_PLACE);
export const WIDE_LINE_FS = lineFs(LINE_PLACE);
export const WIDE_LINE_PARTICLE_FS = lineParticleFs(LINE_PLACE);

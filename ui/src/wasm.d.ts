// C sources compiled to WebAssembly by the build (tools/wasmKernels.mjs):
// the module's bytes, base64-encoded.
declare module "*.c?wasm" {
  const bytes: string;
  export default bytes;
}

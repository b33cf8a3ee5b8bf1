declare module "virtual:layout-kernels" {
  /** the compiled kernels, in base64 */
  const wasm: string;
  export default wasm;
}

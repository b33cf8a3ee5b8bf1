import type { Plugin } from "vite";
export function compileWasm(source: string): Buffer;
export function wasmKernels(): Plugin;

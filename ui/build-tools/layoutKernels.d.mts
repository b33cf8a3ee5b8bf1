import type { Plugin } from "vite";

export declare const KERNELS_SOURCE: string;
export declare function compileLayoutKernels(source?: string): Buffer;
export declare function layoutKernels(): Plugin;

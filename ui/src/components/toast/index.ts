export * from "./toastStore";
export { useToasts } from "./useToasts";

// Fills the graph view's engine with the layout forces, the layout worker and
// the WebGL renderer once their modules are part of the build.
export {};

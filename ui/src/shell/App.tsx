// The root component: a bare mount point until the screens arrive.
export function App() {
  return null;
}

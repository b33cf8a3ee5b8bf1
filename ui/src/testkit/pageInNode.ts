// A page for a test that must run in plain Node (one that loads the server
// double, which the page environment cannot import): the DOM's names are
// put on the global object before React and the testing library load.
// Names Node already has (fetch among them) stay Node's.
import { Window } from "happy-dom";

const page = new Window({ url: "http://localhost/" });
const g = globalThis as Record<string, unknown>;
for (const name of Object.getOwnPropertyNames(page)) {
  if (name in g) continue;
  try {
    g[name] = (page as unknown as Record<string, unknown>)[name];
  } catch {
    // a few accessors only work on the window itself
  }
}
g.window = page;
g.document = page.document;
g.navigator = page.navigator;
(g as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

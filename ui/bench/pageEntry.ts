// What the benchmark puts into the running program's page: the measurements
// that need the real engine, reachable from the driver's scripts.
import { measureAccess } from "./accessViewBench";
import { caretBench } from "./caretsPage";
import { measureRefreshTree } from "./refreshTreeBench";
import { measureToastBurst } from "./toastBurstBench";
import { measureTreeView } from "./treeViewBench";
import { measureWebglFloor, measureWebglFrame } from "./graphWebglBench";
import { measureGraphTickEngine, releaseGraphTickEngine } from "./graphTickEngineBench";

(globalThis as Record<string, unknown>).__corvelleBench = { measureAccess, measureRefreshTree, measureToastBurst, measureTreeView, measureWebglFrame, measureWebglFloor, caretBench, measureGraphTickEngine, releaseGraphTickEngine };

// Puts the graph view into the root shell's place.
import { registerShellSlot } from "../shell/slots";
import { GraphView } from "./GraphView";
import "./registerGraphEngine";

registerShellSlot("GraphView", GraphView);

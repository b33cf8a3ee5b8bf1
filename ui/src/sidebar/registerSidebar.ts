// Puts the sidebar's pieces into the root shell's places.
import { registerShellSlot } from "../shell/slots";
import { FileTree } from "../tree/FileTree";
import { SidebarHeader } from "./SidebarHeader";
import { SidebarResizer } from "./SidebarResizer";
import { TabStrip } from "./TabStrip";
import { exposeSidebarAutomation } from "./automation";

registerShellSlot("SidebarHeader", SidebarHeader);
registerShellSlot("FileTree", FileTree);
registerShellSlot("SidebarResizer", SidebarResizer);
registerShellSlot("TabStrip", TabStrip);

exposeSidebarAutomation();

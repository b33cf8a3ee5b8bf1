export { UpdateGate } from "./UpdateGate";
export { WhatsNew } from "./WhatsNew";
export { UpdateControls } from "./UpdateControls";
export { updates } from "./updates";

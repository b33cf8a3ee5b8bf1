// The shared components and helpers every screen builds on.
import "./modalBackdrop.css";
import "./contextMenu.css";
import "./controls.css";

export * from "./toast";
export * from "./presence";
export { Avatar, type AvatarProps } from "./Avatar";
export { Spinner, type SpinnerProps, type SpinnerSize, type SpinnerTone } from "./Spinner";
export { Checkmark, type CheckmarkSize } from "./Checkmark";
export { relativeTime } from "./relativeTime";
export { useClock } from "./useClock";
export * from "./useAsyncAction";
export { AsyncButton, type AsyncButtonProps } from "./AsyncButton";
export { Switch, type SwitchProps } from "./Switch";
export * from "./placePopover";
export { RoleSelect, type RoleOption, type RoleSelectProps } from "./RoleSelect";
export { copyText } from "./copyText";
export { COPIED_MS, useCopyMark } from "./useCopyMark";
export { ErrorBoundary, resetKeysChanged, type ErrorBoundaryProps } from "./ErrorBoundary";
export { Wordmark } from "./Wordmark";
export { ICONS, type IconName } from "./icons";
export { burstConfetti, CONFETTI_COLORS, type ConfettiOptions } from "./confetti";

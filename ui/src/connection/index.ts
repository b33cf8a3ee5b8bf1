// The server address, the connection check and the connection guide.
export * from "./addressReview";
export * from "./connectionCheck";
export * from "./problems";
export * from "./saveOutcome";
export * from "./topics";
export { ConnectionGuide, GuideSnippet, type ConnectionGuideProps } from "./ConnectionGuide";
export { ConnectionStatusRow } from "./ConnectionStatusRow";
export { ConnectionTab } from "./ConnectionTab";
export { ProbeResultView, type ProbeResultViewProps } from "./ProbeResultView";
export { ServerAddressField, type ServerAddressFieldProps } from "./ServerAddressField";

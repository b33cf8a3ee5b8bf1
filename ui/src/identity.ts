// The product's display name, as the window title and the user-facing texts spell it.
export const APP_DISPLAY_NAME = "Corvelle";

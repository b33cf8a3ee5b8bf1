export { STARTER_NOTES, WELCOME_NOTE_PATH, type StarterNote } from "./starterNotes";
export { writeStarterContent } from "./writeStarterContent";

// Writes the starter notes into the vault of `epoch`, one after another. The
// first failure (a vault that changed meanwhile fails through its epoch) ends
// the writing: what was written stays, nothing is retried or shown.
import { writeNote } from "../commands";
import { withKeyLabels } from "../components/keyLabel";
import { STARTER_NOTES, WELCOME_NOTE_PATH } from "./starterNotes";

// The welcome note's path when every note was written, else null.
export async function writeStarterContent(epoch: number | null): Promise<string | null> {
  try {
    // the notes name the keys as this platform does
    for (const note of STARTER_NOTES) await writeNote(note.path, withKeyLabels(note.body), epoch);
    return WELCOME_NOTE_PATH;
  } catch (e) {
    console.error("[seed] failed to write starter content", e);
    return null;
  }
}

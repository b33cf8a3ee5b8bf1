// Imported once at start-up: puts the editor pane into the shell.
import { connectEditorPane } from ".";

connectEditorPane();

// The notes a vault created from nothing starts with: linked to each other so
// the tree, backlinks, search and the graph have something to show, and
// meant to be deleted at will. Written in this order; folders come into being
// with their first note. Shortcuts are written here in the Mac notation (the
// writer names them as the platform does), and name only keys the app binds.
import { APP_DISPLAY_NAME } from "../identity";

export interface StarterNote {
  path: string;
  body: string;
}

export const WELCOME_NOTE_PATH = "Welcome.md";

const name = APP_DISPLAY_NAME;

export const STARTER_NOTES: readonly StarterNote[] = [
  {
    path: WELCOME_NOTE_PATH,
    body: `# Welcome to ${name} 👋

${name} keeps local-first notes: plain markdown files that live on your own computer, in a folder you choose.

- **Your files, your disk.** Every note is a \`.md\` file that any editor can open.
- **Write together, live.** Turn on sync and your team edits the same note at once.
- **Your AI can edit too.** Connect an assistant and it reads and writes notes alongside you.

## Start here

- 🗺️ [[Map of Content]]
- ⚙️ [[How it works]]
- 🕸️ [[The graph view]]

> These starter notes are already linked together, which is why your graph isn't empty. Delete them whenever you like — they are only here to show you around.

Happy writing. ✍️
`,
  },
  {
    path: "Map of Content.md",
    body: `# Map of Content

A map of content ("MOC") is a note whose only job is to link to others. This one is the hub of the starter notes; [[Maps of Content]] explains the idea.

## Getting started

- [[How it works]]
- [[Keyboard shortcuts]]
- [[Working with your AI]]
- [[Collaborating with your team]]

## Concepts

- [[Local-first notes]]
- [[Wikilinks and backlinks]]
- [[Maps of Content]]
- [[Atomic notes]]
- [[Daily notes]]
- [[The graph view]]

## Examples

- [[Reading list]]
- [[How to Take Smart Notes]]
- [[Website launch]]
- [[Meeting notes]]
- [[Ideas inbox]]
- [[Weekly review]]

← back to [[Welcome]]
`,
  },
  {
    path: "Getting Started/How it works.md",
    body: `# How it works

A quick tour in three steps.

## 1. Everything is a file

Each note is a markdown file in your vault folder. Press **⌘N** to create one, and connect notes by name with [[Wikilinks and backlinks]]. Your vault starts out local: nothing leaves this computer until you ask it to ([[Local-first notes]]). The keys worth knowing are in [[Keyboard shortcuts]].

## 2. Work together in real time

Sign in and turn on sync to share the vault with your team. See [[Collaborating with your team]].

## 3. Bring in your AI

${name} speaks **MCP**, so an AI assistant can search, read and edit your notes. See [[Working with your AI]].

When you are done, head back to the [[Map of Content]].
`,
  },
  {
    path: "Getting Started/Keyboard shortcuts.md",
    body: `# Keyboard shortcuts

| Action | Shortcut |
| --- | --- |
| New note | ⌘N |
| Quick open / search | ⌘F |
| Toggle the [[The graph view]] | ⌘G |
| Bold / italic | ⌘B / ⌘I |
| Insert a \`[[wikilink]]\` | type \`[[\` |

Typing the two opening brackets anywhere starts a link and suggests matching notes — see [[Wikilinks and backlinks]].

Back to [[How it works]].
`,
  },
  {
    path: "Getting Started/Working with your AI.md",
    body: `# Working with your AI

${name} exposes your vault over MCP, so an assistant such as Claude (in Claude Desktop or Cowork) can search, read and write your notes — the same notes your team shares in [[Collaborating with your team]].

1. Open **Vault Settings → MCP** and create a connection token.
2. Add the connection to your assistant with that token.
3. Ask it to tidy the [[Ideas inbox]], split a long note into [[Atomic notes]] or draft your [[Weekly review]].

Claude Code can also work in the vault folder directly: the notes are plain files on disk.

More on the moving parts in [[How it works]].
`,
  },
  {
    path: "Getting Started/Collaborating with your team.md",
    body: `# Collaborating with your team

Turn sync on for this vault and invite your teammates. Then:

- **Shared cursors**: see who is in a note and where they are typing, as in the [[Meeting notes]].
- **Live edits**: changes **merge** in real time, so two people can plan the [[Website launch]] in one note at once.
- **Per-folder permissions**: lock a folder, or keep it to the people who need it.

Your AI can join in too — see [[Working with your AI]]. Back to [[How it works]].
`,
  },
  {
    path: "Concepts/Local-first notes.md",
    body: `# Local-first notes

**Local-first** means the source of truth lives on *your* device, not a server.

Your notes are plain markdown files in a folder on this computer. They open without a network, they are yours to back up, and any other editor can read them.

Sync is additive, not a dependency: turning it on ([[Collaborating with your team]]) shares the vault with your team, and turning it off leaves every file where it is.

See also [[How it works]].
`,
  },
  {
    path: "Concepts/Wikilinks and backlinks.md",
    body: `# Wikilinks and backlinks

Link to another note by writing its name in double square brackets: \`[[Atomic notes]]\` becomes a link to [[Atomic notes]].

The note you link to gains a **backlink**, so you can always see which notes point at it.

Links, not folders, are the real structure of your vault: follow them in [[The graph view]], gather them in [[Maps of Content]], and start each day from your [[Daily notes]].
`,
  },
  {
    path: "Concepts/Maps of Content.md",
    body: `# Maps of Content

A map of content is a hand-written table of contents for a cluster of notes. Instead of filing notes into folders, you gather links to them on one page ([[Wikilinks and backlinks]]) and add a sentence of context to each.

This vault has a top-level one: [[Map of Content]]. Start a new one whenever a topic has grown past a handful of [[Atomic notes]].
`,
  },
  {
    path: "Concepts/Atomic notes.md",
    body: `# Atomic notes

One idea per note. Give each note a title that states the idea, so that it reads well as a link ([[Wikilinks and backlinks]]).

The habit comes from [[How to Take Smart Notes]]: small notes are easy to link, reuse and rearrange.

Capture rough thoughts in the [[Ideas inbox]] first, then split them into notes of their own and gather related ones in [[Maps of Content]].
`,
  },
  {
    path: "Concepts/Daily notes.md",
    body: `# Daily notes

One page per day for whatever comes up: meetings, tasks, half-formed thoughts. Link freely ([[Wikilinks and backlinks]]).

Anything worth keeping moves on to the [[Ideas inbox]], and the week's pages feed the [[Weekly review]].
`,
  },
  {
    path: "Concepts/The graph view.md",
    body: `# The graph view

Every note is a node and every link an edge ([[Wikilinks and backlinks]]). Press **⌘G** to open it; more keys are in [[Keyboard shortcuts]].

- **Clusters** are topics.
- **Hubs** are [[Maps of Content]], like the [[Map of Content]].
- **Lonely nodes** are notes worth linking.
`,
  },
  {
    path: "Examples/Reading list.md",
    body: `# Reading list

Books that feed the vault's [[Atomic notes]].

- 📖 [[How to Take Smart Notes]] — Sönke Ahrens *(reading)*
- 📕 *The Pragmatic Programmer* — Andrew Hunt and David Thomas *(next)*
- 📗 *Thinking, Fast and Slow* — Daniel Kahneman *(someday)*

Quotes and sparks go to the [[Ideas inbox]] first.
`,
  },
  {
    path: "Examples/How to Take Smart Notes.md",
    body: `# How to Take Smart Notes

By Sönke Ahrens: the case for the *Zettelkasten* method.

## Key ideas

- Write [[Atomic notes]] in your own words.
- Connect each new note to older ones ([[Wikilinks and backlinks]]).
- Let structure grow from the links, then sum it up in [[Maps of Content]].

Part of the [[Reading list]].
`,
  },
  {
    path: "Examples/Website launch.md",
    body: `# Website launch

A tiny project note.

## Milestones

- [ ] Finalise copy
- [ ] Design review — see [[Meeting notes]]
- [ ] Ship 🚀

Progress is checked in the [[Weekly review]]; the whole team edits this page together ([[Collaborating with your team]]).
`,
  },
  {
    path: "Examples/Meeting notes.md",
    body: `# Meeting notes — Design review

**Attendees:** Maya, Jon, Priya · **Project:** [[Website launch]]

## Decisions

- Keep the landing page to one screen.
- Move the open pricing questions to the [[Ideas inbox]].

## Action items

- [ ] Send the revised mock-ups before the [[Weekly review]]
- [ ] Share these notes with the team ([[Collaborating with your team]])
`,
  },
  {
    path: "Examples/Ideas inbox.md",
    body: `# Ideas inbox

A dump of raw thoughts. The good ones become [[Atomic notes]], the way [[How to Take Smart Notes]] suggests.

- A guide to [[Local-first notes]] for the team wiki
- A checklist template for the next [[Website launch]]
- A graph filter for orphan notes?

Empty it during the [[Weekly review]]; new thoughts arrive from your [[Daily notes]].
`,
  },
  {
    path: "Examples/Weekly review.md",
    body: `# Weekly review

A five-minute ritual.

## Checklist

- [ ] Empty the [[Ideas inbox]] into [[Atomic notes]]
- [ ] Skim this week's [[Daily notes]]
- [ ] Update the [[Website launch]] milestones
- [ ] Prune or link any lonely nodes in [[The graph view]]

Then add anything new to the [[Map of Content]].
`,
  },
];

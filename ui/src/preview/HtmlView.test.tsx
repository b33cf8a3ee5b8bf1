import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { settle } from "../bridge/memoryIo";
import { EditorPane } from "../editor/pane/EditorPane";
import { useApp } from "../store";
import { installFakeCore, type FakeCore } from "../testkit";

const files: Record<string, string> = {};
let core: FakeCore;

beforeEach(() => {
  Object.assign(files, { "a.html": "<p>A</p>", "b.html": "<p>B</p>" });
  core = installFakeCore({
    read_note: ({ path }) => {
      if (!(path as string in files)) throw `could not read ${path}: No such file or directory (os error 2)`;
      return files[path as string];
    },
    write_note: ({ path, content }) => void (files[path as string] = content as string),
  });
  useApp.setState({ vault: { path: "/v", name: "v", epoch: 1 }, openNote: null });
  useApp.setState({ openNoteByPath: async (path: string) => useApp.setState({ openNote: { path, id: null, title: path } }) });
});
afterEach(() => {
  cleanup();
  core.uninstall();
});

const flush = () => act(() => settle());
const open = async (path: string) => {
  act(() => useApp.setState({ openNote: { path, id: null, title: path } }));
  await flush();
};
const source = () => screen.getByRole("textbox") as HTMLTextAreaElement;
const edit = (text: string) => fireEvent.change(source(), { target: { value: text } });
const changed = (path: string) => act(() => core.emit("files-changed", { changes: [{ path, kind: "modified" }] }));

describe("HtmlView", () => {
  it("previews the saved text in a frame with an empty sandbox", async () => {
    render(<EditorPane />);
    await open("a.html");
    const frame = document.querySelector("iframe.html-frame") as HTMLIFrameElement;
    expect(frame.getAttribute("sandbox")).toBe("");
    expect(frame.getAttribute("srcdoc")).toBe("<p>A</p>");
    expect(frame.title).toBe("a.html");
  });

  it("keeps a dirty draft over an outside change; after saving, a change reloads", async () => {
    render(<EditorPane />);
    await open("a.html");
    fireEvent.click(screen.getByText("Source"));
    edit("<p>draft</p>");
    files["a.html"] = "<p>outside</p>";
    changed("a.html");
    await flush();
    expect(source().value).toBe("<p>draft</p>");
    fireEvent.keyDown(source(), { key: "s", ctrlKey: true });
    await flush();
    expect(files["a.html"]).toBe("<p>draft</p>");
    expect(screen.getByText("Saved")).toBeTruthy();
    files["a.html"] = "<p>later</p>";
    changed("a.html");
    await flush();
    expect(source().value).toBe("<p>later</p>");
  });

  it("asks before a switch discards an unsaved draft", async () => {
    render(<EditorPane />);
    await open("a.html");
    fireEvent.click(screen.getByText("Source"));
    edit("<p>unsaved</p>");
    await open("b.html");
    // still the draft, with the question
    expect(screen.getByRole("alertdialog")).toBeTruthy();
    expect(source().value).toBe("<p>unsaved</p>");
    fireEvent.click(screen.getByText("Keep editing"));
    await flush();
    expect(useApp.getState().openNote?.path).toBe("a.html");
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(source().value).toBe("<p>unsaved</p>");
    await open("b.html");
    fireEvent.click(screen.getByText("Discard changes"));
    await flush();
    expect((document.querySelector("iframe.html-frame") as HTMLIFrameElement).getAttribute("srcdoc")).toBe("<p>B</p>");
    expect(files["a.html"]).toBe("<p>A</p>");
  });

  it("a failed load shows an empty page", async () => {
    const err = vi.spyOn(console, "error").mockImplementation(() => {});
    render(<EditorPane />);
    await open("missing.html");
    expect((document.querySelector("iframe.html-frame") as HTMLIFrameElement).getAttribute("srcdoc") ?? "").toBe("");
    expect(err.mock.calls[0][0]).toBe("read html failed");
    err.mockRestore();
  });
});

describe("FilePreview", () => {
  it("shows an image from the vault and says when it cannot load", async () => {
    render(<EditorPane />);
    await open("pics/cat.png");
    const img = document.querySelector("img.file-preview-img") as HTMLImageElement;
    expect(img.getAttribute("src")).toBe("asset://localhost/" + encodeURIComponent("/v/pics/cat.png"));
    fireEvent.error(img);
    expect(screen.getByText("Couldn't load cat.png.")).toBeTruthy();
  });

  it("shows a PDF in a frame, and nothing without a vault", async () => {
    render(<EditorPane />);
    await open("doc.pdf");
    expect(document.querySelector(".file-preview-pdf iframe.file-preview-frame")?.getAttribute("title")).toBe("doc.pdf");
    act(() => useApp.setState({ vault: null }));
    expect(screen.getByText("Can't preview this file.")).toBeTruthy();
  });
});

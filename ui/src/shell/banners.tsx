// The banners of the vault layout: the open note deleted on disk, the open
// note deleted by a teammate, and a member who just joined.
import { useEffect, useRef } from "react";
import { burstConfetti } from "../components";
import { useApp } from "../store";
import { BannerSlot } from "./BannerSlot";
import { accountAction } from "./storeActions";

export function NoteRemovedBanner() {
  const noteRemoved = useApp((s) => s.noteRemoved);
  const openNote = useApp((s) => s.openNote);
  const closeNote = () => {
    const { openNote: current, closeTab, closeNote } = useApp.getState();
    if (current) void closeTab(current.path);
    else closeNote();
  };
  return (
    <BannerSlot show={noteRemoved && openNote !== null} className="note-removed-banner" role="status">
      <span className="banner-text">
        <strong>{openNote?.title}</strong> was deleted on disk.
      </span>
      <button type="button" className="primary sm" onClick={closeNote}>
        Close note
      </button>
    </BannerSlot>
  );
}

export function TeammateRemovedBanner() {
  const movedTo = useApp((s) => s.noteRemovedByTeammate);
  const why = useApp((s) => s.noteRemovedFor?.why ?? "deleted");
  // access given back maps the note at its path again: the notice is no longer true
  const returned = useApp((s) => s.noteRemovedFor !== null && s.docIdByPath[s.noteRemovedFor.path] === s.noteRemovedFor.docId);
  return (
    <BannerSlot show={movedTo !== null && !returned} className="teammate-removed-banner" role="status">
      <span className="banner-text">
        {why === "revoked" ? "You no longer have access to this note." : "A teammate deleted this note."} Your copy was moved to{" "}
        <code>{movedTo}</code>.
      </span>
      <button type="button" className="primary sm" onClick={() => useApp.setState({ noteRemovedByTeammate: null, noteRemovedFor: null })}>
        Dismiss
      </button>
    </BannerSlot>
  );
}

export function MemberJoinedBanner() {
  const joined = useApp((s) => s.memberJoined);
  const canvas = useRef<HTMLCanvasElement>(null);
  const at = joined?.at ?? null;
  // every new arrival (a new time stamp) gets its own burst
  useEffect(() => {
    if (at === null || !canvas.current) return;
    return burstConfetti(canvas.current);
  }, [at]);
  return (
    <>
      {joined && <canvas ref={canvas} className="celebrate-confetti" aria-hidden="true" />}
      <BannerSlot show={joined !== null} className="celebrate-banner" role="status">
        <span className="banner-text">
          🎉 <strong>{joined?.name}</strong> joined the vault
        </span>
        <button type="button" className="ghost-pill" onClick={() => accountAction("dismissMemberJoined")()}>
          Dismiss
        </button>
      </BannerSlot>
    </>
  );
}

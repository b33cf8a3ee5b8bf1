// The header's push-to-talk button: held down (pointer, Space or Enter) it
// broadcasts; any way the hold can end releases it, including focus leaving
// the button (its key-up would never come), a hidden page, unmounting, sync
// turning off and another vault opening.
import { useCallback, useEffect, useRef } from "react";
import { useApp } from "../store";
import { warmRecorder } from "./recorder";
import { speakersNote, talkButtonClass, talkButtonLabel, TALK_TOOLTIP } from "./talkText";
import type { VoiceSpeaker } from "./voiceRoster";
import "./talkButton.css";

export const ERROR_NOTE_MS = 4000;

const isTalkKey = (key: string) => key === " " || key === "Enter";

export function TalkButton() {
  const broadcasting = useApp((s) => s.broadcasting);
  const speakers = useApp((s) => s.voiceSpeakers) as unknown as VoiceSpeaker[];
  const voiceError = useApp((s) => s.voiceError);
  const syncEnabled = useApp((s) => s.syncEnabled);
  const vaultKey = useApp((s) => (s.vault ? `${s.vault.epoch}:${s.vault.path}` : ""));
  const pressed = useRef(false);

  const press = useCallback(() => {
    if (pressed.current) return;
    pressed.current = true;
    void useApp.getState().startBroadcast();
  }, []);
  const release = useCallback(() => {
    if (!pressed.current) return;
    pressed.current = false;
    void useApp.getState().stopBroadcast();
  }, []);

  useEffect(() => warmRecorder(), []);

  useEffect(() => {
    const onHidden = () => {
      if (document.visibilityState === "hidden") release();
    };
    window.addEventListener("pointerup", release);
    window.addEventListener("pointercancel", release);
    window.addEventListener("blur", release);
    document.addEventListener("visibilitychange", onHidden);
    return () => {
      window.removeEventListener("pointerup", release);
      window.removeEventListener("pointercancel", release);
      window.removeEventListener("blur", release);
      document.removeEventListener("visibilitychange", onHidden);
      release();
    };
  }, [release]);

  // a held press must not go on into the next vault, or with sync off
  useEffect(() => release, [syncEnabled, vaultKey, release]);

  useEffect(() => {
    if (!voiceError) return;
    const timer = setTimeout(() => useApp.getState().clearVoiceError(), ERROR_NOTE_MS);
    return () => clearTimeout(timer);
  }, [voiceError]);

  const note = speakersNote(speakers);
  return (
    <span className="talk">
      {voiceError && (
        <span className="talk-note" role="status">
          {voiceError}
        </span>
      )}
      {note && (
        <span className="talk-note talking" role="status" aria-live="polite">
          <span className="talk-dot" style={{ background: speakers[0]!.color || "var(--accent)" }} aria-hidden="true" />
          {note}
        </span>
      )}
      <button
        type="button"
        className={talkButtonClass(speakers, broadcasting)}
        aria-pressed={broadcasting}
        aria-label={talkButtonLabel(speakers, broadcasting)}
        title={TALK_TOOLTIP}
        onPointerDown={(e) => {
          if (e.button !== 0) return;
          e.preventDefault();
          press();
        }}
        onKeyDown={(e) => {
          if (!isTalkKey(e.key)) return;
          e.preventDefault();
          if (!e.repeat) press();
        }}
        onKeyUp={(e) => {
          if (!isTalkKey(e.key)) return;
          e.preventDefault();
          release();
        }}
        onBlur={release}
      >
        <svg viewBox="0 0 24 24" width="16" height="16" fill="none" stroke="currentColor" strokeWidth="1.7" aria-hidden="true">
          <rect x="9" y="3" width="6" height="11" rx="3" />
          <path d="M5 11a7 7 0 0 0 14 0M12 18v3" />
        </svg>
      </button>
    </span>
  );
}

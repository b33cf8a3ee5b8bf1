// The talk button's words: who is talking, and what the button says.
import type { VoiceSpeaker } from "./voiceRoster";

export const TALK_LABEL = "Push to talk";
export const TALK_TOOLTIP = "Press and hold to talk";

export function speakersNote(speakers: VoiceSpeaker[]): string | null {
  const first = speakers[0];
  if (!first) return null;
  return speakers.length === 1 ? `${first.name} is talking` : `${first.name} +${speakers.length - 1} talking`;
}

export function talkButtonLabel(speakers: VoiceSpeaker[], broadcasting: boolean): string {
  const first = speakers[0];
  return first && !broadcasting ? `${first.name} is talking. ${TALK_TOOLTIP}` : TALK_LABEL;
}

export function talkButtonClass(speakers: VoiceSpeaker[], broadcasting: boolean): string {
  let cls = "icon-btn talk-btn";
  if (broadcasting) cls += " live";
  else if (speakers.length > 0) cls += " receiving";
  return cls;
}

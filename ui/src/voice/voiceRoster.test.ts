import { describe, expect, it } from "vitest";
import { speakersNote, talkButtonClass, talkButtonLabel } from "./talkText";
import { VoiceRoster } from "./voiceRoster";

const colorFor = (id: string) => `#color-of-${id}`;

describe("VoiceRoster", () => {
  it("lists an unknown talker as Someone in the colour of the user id", () => {
    const r = new VoiceRoster(colorFor);
    r.learn("u1", undefined, undefined);
    r.learn("u2", "", "");
    r.setSpeaking("u1", true);
    r.setSpeaking("u2", true);
    expect(r.list()).toEqual([
      { userId: "u1", name: "Someone", color: "#color-of-u1" },
      { userId: "u2", name: "Someone", color: "#color-of-u2" },
    ]);
  });

  it("keeps what it learnt when a later header carries less", () => {
    const r = new VoiceRoster(colorFor);
    r.learn("u1", "Ana", "#112233");
    r.learn("u1", "Ana B", undefined);
    r.setSpeaking("u1", true);
    expect(r.list()).toEqual([{ userId: "u1", name: "Ana B", color: "#112233" }]);
  });

  it("reports only real changes, keeps the order talkers started in, and clear forgets names", () => {
    const r = new VoiceRoster(colorFor);
    expect(r.setSpeaking("b", true)).toBe(true);
    expect(r.setSpeaking("b", true)).toBe(false);
    r.setSpeaking("a", true);
    r.setSpeaking("c", true);
    expect(r.setSpeaking("x", false)).toBe(false);
    expect(r.list().map((s) => s.userId)).toEqual(["b", "a", "c"]);
    r.learn("a", "Ana");
    r.clear();
    r.setSpeaking("a", true);
    expect(r.list()).toEqual([{ userId: "a", name: "Someone", color: "#color-of-a" }]);
  });
});

describe("the talk button's words", () => {
  const s = (name: string) => ({ userId: name, name, color: "" });
  it.each([
    [[], false, null, "Push to talk", "icon-btn talk-btn"],
    [[s("Ana")], false, "Ana is talking", "Ana is talking. Press and hold to talk", "icon-btn talk-btn receiving"],
    [[s("Ana"), s("Bo"), s("Cy")], false, "Ana +2 talking", "Ana is talking. Press and hold to talk", "icon-btn talk-btn receiving"],
    [[s("Ana")], true, "Ana is talking", "Push to talk", "icon-btn talk-btn live"],
    [[], true, null, "Push to talk", "icon-btn talk-btn live"],
  ])("speakers %j, broadcasting %s", (speakers, broadcasting, note, label, cls) => {
    expect(speakersNote(speakers)).toBe(note);
    expect(talkButtonLabel(speakers, broadcasting)).toBe(label);
    expect(talkButtonClass(speakers, broadcasting)).toBe(cls);
  });
});

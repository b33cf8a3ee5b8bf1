// Who is talking now, in the order they started, with the names and colours
// the relayed headers carried.
export interface VoiceSpeaker {
  userId: string;
  name: string;
  color: string;
}

export const UNKNOWN_TALKER = "Someone";

export class VoiceRoster {
  readonly speaking = new Set<string>();
  readonly known = new Map<string, { name: string; color: string }>();
  private readonly colorFor: (userId: string) => string;

  constructor(colorFor: (userId: string) => string) {
    this.colorFor = colorFor;
  }

  learn(userId: string, name?: string | null, color?: string | null): void {
    if (!name && !color) return;
    const was = this.known.get(userId);
    this.known.set(userId, { name: name || was?.name || "", color: color || was?.color || "" });
  }

  // true when the set changed
  setSpeaking(userId: string, speaking: boolean): boolean {
    if (speaking === this.speaking.has(userId)) return false;
    if (speaking) this.speaking.add(userId);
    else this.speaking.delete(userId);
    return true;
  }

  list(): VoiceSpeaker[] {
    return [...this.speaking].map((userId) => {
      const k = this.known.get(userId);
      return { userId, name: k?.name || UNKNOWN_TALKER, color: k?.color || this.colorFor(userId) };
    });
  }

  clear(): void {
    this.speaking.clear();
    this.known.clear();
  }
}

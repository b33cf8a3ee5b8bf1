import { createAvatar } from "@dicebear/core";
import * as notionists from "@dicebear/notionists";
import { PRESENCE_COLORS } from "./presence";

const BACKGROUNDS = PRESENCE_COLORS.map((c) => c.slice(1));

// A hand-drawn portrait for `seed` on one of the identity colours, in a circle.
// The same seed gives the same portrait on every machine. The seed is often a
// peer's name: show the picture through `avatarDataUrl`, never as markup.
export function avatarSvg(seed: string): string {
  return createAvatar(notionists, {
    seed,
    backgroundColor: BACKGROUNDS,
    backgroundType: ["solid"],
    radius: 50,
  }).toString();
}

// The avatar as an image address: the generated picture is shown through an
// <img>, never put into the page as markup, since its seed is a peer's name.
export function avatarDataUrl(seed: string): string {
  return `data:image/svg+xml;charset=utf-8,${encodeURIComponent(avatarSvg(seed))}`;
}

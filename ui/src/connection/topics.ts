// The connection guide's pages and the problem topics a check can name.
export type GuidePath = "managed" | "railway" | "advanced" | "join";
export type ProblemTopic =
  | "trouble-misconfigured"
  | "trouble-version-skew"
  | "trouble-unreachable"
  | "trouble-tls"
  | "trouble-not-our-server"
  | "trouble-editing-ws-blocked"
  | "trouble-vault-ws-blocked";
export type GuideTopic = GuidePath | ProblemTopic;
export type GuidePage = GuidePath | "trouble";

export const GUIDE_PATHS: readonly GuidePath[] = ["managed", "railway", "advanced", "join"];

export function topicToPage(topic: string | null | undefined): GuidePage {
  if (topic == null) return "managed";
  return (GUIDE_PATHS as readonly string[]).includes(topic) ? (topic as GuidePath) : "trouble";
}

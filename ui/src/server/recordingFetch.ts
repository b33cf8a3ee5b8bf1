// A stand-in for fetch that records every request and answers from a script,
// for the client's tests and the tests of its callers.
import type { FetchImpl } from "./ServerClient";

export interface RecordedRequest {
  method: string;
  url: string;
  headers: Record<string, string>;
  body: string | Uint8Array | undefined;
}

export interface ScriptedAnswer {
  status?: number;
  body?: string | object | Uint8Array;
  headers?: Record<string, string>;
}

export type Answerer = (req: RecordedRequest) => ScriptedAnswer | Promise<ScriptedAnswer>;

export function recordingFetch(answer: Answerer | ScriptedAnswer = {}) {
  const requests: RecordedRequest[] = [];
  const fetchImpl: FetchImpl = async (input, init = {}) => {
    const headers: Record<string, string> = {};
    for (const [k, v] of Object.entries((init.headers ?? {}) as Record<string, string>)) headers[k.toLowerCase()] = v;
    const req: RecordedRequest = {
      method: init.method ?? "GET",
      url: String(input),
      headers,
      body: init.body as string | Uint8Array | undefined,
    };
    requests.push(req);
    const a = typeof answer === "function" ? await answer(req) : answer;
    const raw = a.body;
    const text =
      raw === undefined ? null : typeof raw === "string" || raw instanceof Uint8Array ? raw : JSON.stringify(raw);
    return new Response(text === "" ? null : (text as BodyInit | null), { status: a.status ?? 200, headers: a.headers });
  };
  return { fetchImpl, requests, last: () => requests[requests.length - 1]! };
}

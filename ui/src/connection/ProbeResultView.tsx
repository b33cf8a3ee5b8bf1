// What a connection check found: one row for the server and one per socket,
// then the problem to explain with its remedy.
import { CHANNEL_LABELS } from "./addressReview";
import { describeHttpProblem, describeSocketProblem, firstProblem, type ConnectionCheckResult } from "./problems";
import type { SaveOutcome } from "./saveOutcome";
import type { ProblemTopic } from "./topics";

export interface ProbeResultViewProps {
  result: ConnectionCheckResult;
  // Present when the check came from "Save & reconnect".
  outcome?: SaveOutcome | null;
  onOpenGuide?: (topic: ProblemTopic) => void;
}

export function ProbeResultView({ result, outcome, onOpenGuide }: ProbeResultViewProps) {
  const http = result.http;
  const explain = outcome ? outcome.warning : firstProblem(result);
  return (
    <div className="probe-result" aria-live="polite">
      <ul className="probe-legs">
        <li className={http.kind === "ok" ? "ok" : "bad"}>
          <span className="probe-leg-label">Server</span>
          <span className="probe-leg-note">
            {http.kind === "ok" ? `Answered in ${http.latencyMs}ms` : describeHttpProblem(http)?.message}
          </span>
        </li>
        {result.ws.map((leg) => (
          <li key={leg.channel} className={leg.outcome.kind === "ok" ? "ok" : "bad"}>
            <span className="probe-leg-label">{CHANNEL_LABELS[leg.channel]}</span>
            <span className="probe-leg-note">
              {leg.outcome.kind === "ok" ? "Connected" : describeSocketProblem(leg)?.message}
            </span>
            <code>{leg.url}</code>
          </li>
        ))}
      </ul>
      {explain && (
        <div className="probe-remedy">
          <h4>{explain.message}</h4>
          {explain.remedy && <p className="muted">{explain.remedy}</p>}
          {onOpenGuide && explain.topic && (
            <button type="button" className="link-btn" onClick={() => onOpenGuide(explain.topic!)}>
              How to fix this
            </button>
          )}
        </div>
      )}
      {outcome?.confirmation && <p className="update-status">{outcome.confirmation}</p>}
    </div>
  );
}

import inkUrl from "../assets/wordmark-ink.png";
import silverUrl from "../assets/wordmark-silver.png";
import { APP_DISPLAY_NAME } from "../identity";
import "./Wordmark.css";

// Both images are in the page and the style sheet shows the one that suits
// the theme, so switching themes needs no re-render and no new request.
export function Wordmark({ className }: { className?: string }) {
  return (
    <span className={className ? `wordmark ${className}` : "wordmark"} role="img" aria-label={APP_DISPLAY_NAME}>
      <img className="wordmark-img wordmark-ink" src={inkUrl} alt="" draggable={false} />
      <img className="wordmark-img wordmark-silver" src={silverUrl} alt="" draggable={false} />
    </span>
  );
}

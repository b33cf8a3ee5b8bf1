import { Component, type ErrorInfo, type ReactNode } from "react";
import "./ErrorBoundary.css";

export interface ErrorBoundaryProps {
  label?: string;
  resetKeys?: readonly unknown[];
  onError?: (error: unknown) => void;
  fallback?: (error: unknown, reset: () => void) => ReactNode;
  children?: ReactNode;
}

interface State {
  // Wrapped so that a thrown `undefined` or `null` still counts as an error.
  caught: { error: unknown } | null;
}

export function resetKeysChanged(prev: readonly unknown[] = [], next: readonly unknown[] = []): boolean {
  return prev.length !== next.length || prev.some((key, i) => !Object.is(key, next[i]));
}

function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  return String(error);
}

// Keeps a failing part of the page from taking the whole window down: its
// children are replaced by a card (or the given fallback) until reset.
export class ErrorBoundary extends Component<ErrorBoundaryProps, State> {
  override state: State = { caught: null };

  static getDerivedStateFromError(error: unknown): State {
    return { caught: { error } };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo) {
    const tag = this.props.label ? `[ErrorBoundary ${this.props.label}]` : "[ErrorBoundary]";
    console.error(tag, error, info.componentStack);
    this.props.onError?.(error);
  }

  override componentDidUpdate(prevProps: ErrorBoundaryProps, prevState: State) {
    // Only keys that change after the failure reset it, not the render that failed.
    if (this.state.caught && prevState.caught && resetKeysChanged(prevProps.resetKeys, this.props.resetKeys)) {
      this.reset();
    }
  }

  reset = () => {
    this.setState({ caught: null });
  };

  override render() {
    const { caught } = this.state;
    if (!caught) return this.props.children;
    if (this.props.fallback) return this.props.fallback(caught.error, this.reset);
    return (
      <div className="error-boundary" role="alert">
        <div className="error-boundary-card">
          <strong>{(this.props.label || "Something") + " hit an error"}</strong>
          <p className="muted">{messageOf(caught.error)}</p>
          <button type="button" className="primary sm" onClick={this.reset}>
            Try again
          </button>
        </div>
      </div>
    );
  }
}

// A stored custom visualization playing in a window: its record loaded, its module run in a
// sandbox frame that is fed the session's sequences and state, its failures reported to the core
// (for the revision that ran) and replaced by the fallback drawing, and its stored error cleared
// once the module has run cleanly for a while. No failure of the module stops the session.
import { anonymous, type BreathingSequence, type SequenceState, type SessionDescription } from '@zeduv/core';
import { Component, useEffect, useLayoutEffect, useRef, useState, type CSSProperties, type ReactNode } from 'react';
import { watchCanvasSize } from '../../lib/drawing/helpers';
import { useCustomVisualizations } from '../../providers/visualizations';
import { useCustomVisualizationRecord } from './counter-style';
import { PhaseCounter } from './phase-counter';
import { connectSandbox, type ErrorReport, type MemoryWatch, type SandboxHandle, type SandboxSize } from '../../lib/visualization-sandbox';

export const HEALTHY_AFTER_MS = 10_000;

interface Record {
  id: number;
  source: string;
  revision: number;
  show_counter: boolean;
  counter_offset: { x: number; y: number };
  counter_color: string | null;
  last_error: unknown;
}

class Boundary extends Component<
  { fallback: ReactNode; resetKey: unknown; label: string; children?: ReactNode },
  { failed: boolean; key: unknown }
> {
  state = { failed: false, key: this.props.resetKey };
  static getDerivedStateFromError() {
    return { failed: true };
  }
  static getDerivedStateFromProps(props: { resetKey: unknown }, state: { failed: boolean; key: unknown }) {
    return props.resetKey !== state.key ? { failed: false, key: props.resetKey } : null;
  }
  componentDidCatch(error: unknown) {
    console.error(`${this.props.label} crashed its React host:`, error);
  }
  render() {
    return this.state.failed ? this.props.fallback : this.props.children;
  }
}

export interface CustomVisualizationViewProps {
  id: number;
  sequence: BreathingSequence;
  sequences?: readonly BreathingSequence[];
  sequenceIndex?: number;
  state: SequenceState;
  session?: SessionDescription;
  className?: string;
  style?: CSSProperties;
  /** What shows while nothing else can: the built-in drawing with the same inputs. */
  fallback: ReactNode;
}

export function CustomVisualizationView(props: CustomVisualizationViewProps) {
  const label = `custom visualization ${props.id}`;
  return (
    <Boundary fallback={props.fallback} resetKey={props.id} label={label}>
      <Loaded {...props} />
    </Boundary>
  );
}

function Loaded({ id, fallback, ...rest }: CustomVisualizationViewProps) {
  const service = useCustomVisualizations();
  const loaded = useCustomVisualizationRecord(id);
  if (!loaded) return null;
  if (loaded.status === 'missing') return <>{fallback}</>;
  const record = loaded.record as unknown as Record;
  return (
    <Boundary fallback={fallback} resetKey={record.revision} label={`custom visualization ${id}`}>
      <LiveSandboxView
        key={record.revision}
        {...rest}
        fallback={fallback}
        source={record.source}
        showCounter={record.show_counter}
        counterOffset={record.counter_offset}
        counterColor={record.counter_color}
        runnerUrl={service.runnerUrl}
        loadLibrary={service.loadLibrary}
        watchMemory={service.watchMemory}
        onError={(error) => service.reportError(id, record.revision, error)}
        onHealthy={record.last_error ? () => service.clearError(id, record.revision) : undefined}
      />
    </Boundary>
  );
}

interface LiveProps extends Omit<CustomVisualizationViewProps, 'id'> {
  source: string;
  showCounter: boolean;
  counterOffset: { x: number; y: number };
  counterColor: string | null;
  runnerUrl: string;
  loadLibrary: (name: string) => Promise<ArrayBuffer>;
  watchMemory?: MemoryWatch;
  onError: (error: ErrorReport) => void;
  onHealthy?: () => void;
}

function LiveSandboxView({
  sequence,
  sequences,
  sequenceIndex = 0,
  state,
  session,
  className,
  style,
  fallback,
  source,
  showCounter,
  counterOffset,
  counterColor,
  runnerUrl,
  loadLibrary,
  watchMemory,
  onError,
  onHealthy,
}: LiveProps) {
  const container = useRef<HTMLDivElement>(null);
  const handle = useRef<SandboxHandle | null>(null);
  const [failedSource, setFailedSource] = useState<string | null>(null);
  const [side, setSide] = useState(0);
  const all = sequences ?? [sequence];
  const described = session ?? anonymous(all.length);

  // The latest inputs, for the connection's callbacks.
  const latest = useRef({ all, described, state, sequenceIndex, onError, onHealthy });
  latest.current = { all, described, state, sequenceIndex, onError, onHealthy };

  const failed = failedSource === source;

  useLayoutEffect(() => {
    const element = container.current;
    if (!element || failed) return;
    const size = (): SandboxSize => {
      const box = element.getBoundingClientRect();
      return { width: box.width, height: box.height, dpr: window.devicePixelRatio || 1 };
    };
    let healthy: ReturnType<typeof setTimeout> | undefined;
    const connection = connectSandbox({
      container: element,
      runnerUrl,
      source,
      size,
      loadLibrary,
      watchMemory,
      onReady: (h) => {
        handle.current = h;
        const { all, described, state, sequenceIndex } = latest.current;
        h.post({ type: 'sequences', sequences: all, session: described });
        h.post({ type: 'frame', state: { ...state, sequenceIndex } });
      },
      onMessage: (message) => {
        if (message.type !== 'started' || healthy !== undefined) return;
        healthy = setTimeout(() => latest.current.onHealthy?.(), HEALTHY_AFTER_MS);
      },
      onFail: (error) => {
        clearTimeout(healthy);
        handle.current = null;
        console.warn('custom visualization failed:', error.message, error.stack ?? '');
        latest.current.onError(error);
        setFailedSource(source);
      },
    });
    const measure = () => {
      const box = element.getBoundingClientRect();
      setSide(Math.min(box.width, box.height));
    };
    measure();
    const stopWatching = watchCanvasSize(element, () => {
      measure();
      handle.current?.post({ type: 'resize', size: size() });
    });
    return () => {
      clearTimeout(healthy);
      handle.current = null;
      stopWatching();
      connection.close();
    };
  }, [source, runnerUrl, loadLibrary, watchMemory, failed]);

  useEffect(() => {
    handle.current?.post({ type: 'sequences', sequences: all, session: described });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [sequences, sequence, session]);

  useEffect(() => {
    handle.current?.post({ type: 'frame', state: { ...state, sequenceIndex } });
  }, [state, sequenceIndex]);

  if (failed) return <>{fallback}</>;
  return (
    <div className={className} style={{ position: 'absolute', inset: 0, ...style }}>
      <div ref={container} data-custom-visualization="" className="pointer-events-none absolute inset-0 select-none" />
      {showCounter && (
        <div
          className="pointer-events-none absolute inset-0 z-20 flex items-center justify-center select-none"
          style={{ transform: `translate(${counterOffset.x * side}px, ${counterOffset.y * side}px)` }}
        >
          <PhaseCounter sequence={all[sequenceIndex] ?? sequence} state={state} color={counterColor ?? undefined} />
        </div>
      )}
    </div>
  );
}

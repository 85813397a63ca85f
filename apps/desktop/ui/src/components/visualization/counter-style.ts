// The colour of the numbers and texts over a visualization: the theme's primary 400 (secondary
// 400 while holding), or the colour the selected custom visualization asks for.
import { useEffect, useState } from 'react';
import type { VisualsSettings } from '../../lib/bindings';
import { useCustomVisualizations } from '../../providers/visualizations';

export type CounterStyle = { kind: 'default' } | { kind: 'custom'; color: string };

export const DEFAULT_COUNTER_STYLE: CounterStyle = { kind: 'default' };

/** The style as a colour, in its holding form while the phase is a hold. */
export function counterColor(style: CounterStyle, holding: boolean): string {
  if (style.kind === 'custom') return holding ? `color-mix(in srgb, ${style.color} 60%, transparent)` : style.color;
  return holding ? 'var(--color-secondary-400)' : 'var(--color-primary-400)';
}

interface LoadedRecord {
  counter_color?: string | null;
  revision?: number;
}

export type LoadResult = { status: 'loaded'; record: LoadedRecord } | { status: 'missing' };

/**
 * The stored custom visualization with this id: nothing until the first answer for the current
 * id, then loaded or missing. A change notice for the id reloads it, except error reports and
 * clearances; answers for an earlier id, or after unmount, are dropped.
 */
export function useCustomVisualizationRecord(id: number | null): LoadResult | undefined {
  const service = useCustomVisualizations();
  const [result, setResult] = useState<{ id: number; value: LoadResult } | undefined>();
  const [generation, setGeneration] = useState(0);

  useEffect(() => {
    if (id === null) return;
    return service.subscribe((change) => {
      const c = change as { id?: number; change?: string } | null;
      if (c?.id === id && c.change !== 'ErrorReported' && c.change !== 'ErrorCleared') setGeneration((g) => g + 1);
    });
  }, [service, id]);

  useEffect(() => {
    if (id === null) return;
    let live = true;
    service.load(id).then(
      (record) => live && setResult({ id, value: { status: 'loaded', record: record as LoadedRecord } }),
      (error: unknown) => {
        console.warn(`custom visualization ${id} could not be loaded:`, error);
        if (live) setResult({ id, value: { status: 'missing' } });
      },
    );
    return () => {
      live = false;
    };
  }, [service, id, generation]);

  return id !== null && result?.id === id ? result.value : undefined;
}

/** The counter style the visual settings ask for. */
export function useCounterStyle(visuals: VisualsSettings | undefined): CounterStyle {
  const selected = visuals && 'CustomVisualization' in visuals.visualization ? visuals.visualization.CustomVisualization.id : null;
  const loaded = useCustomVisualizationRecord(selected);
  const color = loaded?.status === 'loaded' ? loaded.record.counter_color : null;
  return color ? { kind: 'custom', color } : DEFAULT_COUNTER_STYLE;
}

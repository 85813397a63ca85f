// What the settings window shows of other screens, each through the interface it is specified
// with. Until a screen lands, the stand-in below keeps its place with the same props and a plain
// drawing; to mount the real one, replace the stand-in's body here (or re-export the real
// component under the same name). SettingsView.tsx passes the props; nothing else changes.
//
// Mount points (route -> component):
//   #/statistics       StatisticsSection        no props
//   #/streak-settings  StreakSettingsSection    no props; reads and writes through useSettingsForm()
//   #/updates          UpdatesSection           status, autoDownload, check/download/restart
//   #/mcp              McpSection               enabled, onEnabledChange, onOpenPlugin; polls the server itself
//   #/plugin           PluginSection            no props
//   timekeeper dialog  TimekeeperView           lazy, default export of timekeeper/AlchemicalTimekeeper.tsx
//   caption buttons    WindowControls           onClose, onMinimize, onMaximize
//   visuals preview    PreviewVisualization     visuals, pattern
//   custom viz dialog  CustomVisualizationsDialog, useCustomVisualizationList
// A section draws itself inside a SettingsCard (./form); the header and route come from the
// navigation table in ./sections.tsx.
import { lazy, Suspense, useEffect } from 'react';
import type { BreathCyclePattern, VisualsSettings } from '../../lib/bindings';
import { useQuery, useQueryClient } from '../../lib/query/hooks';
import { useCustomVisualizations } from '../../providers/visualizations';
import { cn } from '../../lib/cn';

// ---- grain gradient ----

export { GrainGradient, SessionBackground, defaultGrainConfig } from '../../components/visualization/grain-gradient';

// ---- window controls ----

export { WindowControls } from '../../components/window-controls';

// ---- timekeeper (loaded the first time its dialog opens) ----

export const TimekeeperView = lazy(() => import('../../timekeeper/AlchemicalTimekeeper'));

// ---- visuals preview ----

/** Stand-in of the preview visualization: an orb breathing the pattern, three rounds, looping. */
export function PreviewVisualization({ visuals, pattern }: { visuals: VisualsSettings; pattern: BreathCyclePattern }) {
  const { inhale, hold_in, exhale, hold_out } = pattern;
  const total = inhale + hold_in + exhale + hold_out || 1;
  const at = (s: number) => `${((s / total) * 100).toFixed(3)}%`;
  const name = `preview-breath-${[inhale, hold_in, exhale, hold_out].join('-').replaceAll('.', '_')}`;
  const keyframes = `@keyframes ${name} { 0% { transform: scale(0.55) } ${at(inhale)} { transform: scale(1) } ${at(inhale + hold_in)} { transform: scale(1) } ${at(inhale + hold_in + exhale)} { transform: scale(0.55) } 100% { transform: scale(0.55) } }`;
  const flat = 'FlatOrbVisualization' in visuals.visualization;
  return (
    <div className="flex size-full items-center justify-center" data-preview-pattern={`${inhale}-${hold_in}-${exhale}-${hold_out}`}>
      <style>{keyframes}</style>
      <div
        key={name}
        className={cn(
          'aspect-square h-[62%] rounded-full',
          flat
            ? 'bg-primary-500/85 shadow-[0_0_60px] shadow-primary-500/40'
            : 'bg-[radial-gradient(circle_at_35%_30%,var(--color-primary-200),var(--color-primary-500)_55%,var(--color-primary-900))] shadow-[0_20px_60px] shadow-primary-900/50',
        )}
        style={{ animation: `${name} ${total}s ease-in-out infinite` }}
      />
    </div>
  );
}

// ---- custom visualizations ----

export interface CustomVisualizationSummary {
  id: number;
  name: string;
  description: string;
  show_counter: boolean;
  revision: number;
  last_error: { kind: string; message: string; stack: string | null } | null;
}

const noVisualizations: CustomVisualizationSummary[] = [];

/** The stored custom visualizations, read again after every change notice. */
export function useCustomVisualizationList(): CustomVisualizationSummary[] {
  const service = useCustomVisualizations();
  const client = useQueryClient();
  const query = useQuery<CustomVisualizationSummary[]>({
    queryKey: ['custom_visualizations'],
    queryFn: () => service.list() as Promise<CustomVisualizationSummary[]>,
  });
  useEffect(
    () =>
      service.subscribe(() => {
        client.invalidateQueries({ queryKey: ['custom_visualizations'] });
        void client.refetchQueries({ queryKey: ['custom_visualizations'] });
      }),
    [service, client],
  );
  return query.data ?? noVisualizations;
}


export { CustomVisualizationsDialog } from './custom-visualizations-dialog';

// ---- sections of other screens ----

// The statistics section and its chart library load the first time the section is opened.
const LazyStatisticsSection = lazy(() =>
  import('../../components/statistics/statistics-section').then((m) => ({ default: m.StatisticsSection })),
);
export function StatisticsSection() {
  return (
    <Suspense fallback={null}>
      <LazyStatisticsSection />
    </Suspense>
  );
}

export { StreakSettingsSection } from '../../components/streaks/streak-settings';

export { UpdatesSection } from './updates';

export { McpSection, PluginSection } from './mcp';

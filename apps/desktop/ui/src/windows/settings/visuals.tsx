// How Zeduv looks: theme, full screen, the session's style with a live preview; launch at login;
// and the macOS shortcuts run on breathing events.
import { IconDeviceDesktop, IconMoon, IconSun } from '@tabler/icons-react';
import { Settings2, TriangleAlert, X } from 'lucide-react';
import { useState } from 'react';
import { Label } from '../../components/ui/basics';
import {
  SegmentedControl,
  Select,
  SelectContent,
  SelectItem,
  SelectTrigger,
  SelectValue,
  Switch,
  Tooltip,
} from '../../components/ui/layers';
import { IconButton } from '../../components/ui/basics';
import { ValueSlider } from '../../components/ui/value-slider';
import type { FlatOrbVisualization, Shortcut, ThemeMode } from '../../lib/bindings';
import { cn } from '../../lib/cn';
import { useTheme } from '../../providers/theme';
import { useOrbStandIn } from '../../lib/drawing/stand-in';
import { useCustomVisualizationList, useCustomVisualizations } from '../../providers/visualizations';
import { CustomVisualizationsDialog } from './custom-visualizations-dialog';
import { CardSection, Row, SettingsCard, rowLabelClass, useSettingsForm } from '../../components/settings/form';
import {
  SHORTCUT_EVENTS,
  addShortcut,
  customErrorHeadline,
  previewPattern,
  removeShortcut,
  styleOptions,
  styleValue,
  visualizationFor,
} from './logic';
import { VisualsPreview } from './visuals-preview';

const THEMES: { value: ThemeMode; label: string; Icon: typeof IconSun }[] = [
  { value: 'System', label: 'System', Icon: IconDeviceDesktop },
  { value: 'Light', label: 'Light', Icon: IconSun },
  { value: 'Dark', label: 'Dark', Icon: IconMoon },
];

export function VisualsSection() {
  const { settings, update, presets, previewBackground } = useSettingsForm();
  const theme = useTheme();
  const service = useCustomVisualizations();
  const standIn = useOrbStandIn();
  const customs = useCustomVisualizationList();
  const [managing, setManaging] = useState(false);
  const visuals = settings.visuals;
  const value = styleValue(visuals.visualization);
  const custom =
    'CustomVisualization' in visuals.visualization
      ? customs.find((c) => c.id === (visuals.visualization as { CustomVisualization: { id: number } }).CustomVisualization.id)
      : undefined;
  const flat = 'FlatOrbVisualization' in visuals.visualization ? visuals.visualization.FlatOrbVisualization : null;
  const setVisuals = (change: Partial<typeof visuals>) => update((s) => ({ ...s, visuals: { ...s.visuals, ...change } }));
  const setFlat = (change: Partial<FlatOrbVisualization>) =>
    update((s) =>
      'FlatOrbVisualization' in s.visuals.visualization
        ? {
            ...s,
            visuals: {
              ...s.visuals,
              visualization: { FlatOrbVisualization: { ...s.visuals.visualization.FlatOrbVisualization, ...change } },
            },
          }
        : s,
    );
  const options = styleOptions(customs);
  const pattern = previewPattern(settings.pattern, presets);

  return (
    <SettingsCard description="Control how Zeduv looks and how the breathing prompt appears on screen." contentClassName="gap-8 space-y-0">
      <CardSection title="Display">
        <Row>
          <span className={rowLabelClass}>Theme</span>
          <SegmentedControl
            value={visuals.theme}
            onValueChange={(mode) => {
              theme.setMode(mode);
              setVisuals({ theme: mode });
            }}
            options={THEMES.map(({ value: v, label, Icon }) => ({
              value: v,
              label: (
                <span className="inline-flex items-center gap-1.5">
                  <Icon size={14} aria-hidden />
                  {label}
                </span>
              ),
            }))}
          />
        </Row>
        <Row>
          <Label className={rowLabelClass} htmlFor="fullscreen">
            Full screen
          </Label>
          <Switch id="fullscreen" checked={visuals.fullscreen} onCheckedChange={(fullscreen) => setVisuals({ fullscreen })} />
        </Row>
      </CardSection>
      <div className="flex flex-col gap-2">
        <CardSection
          title="Style"
          action={
            <div className="flex items-center gap-2">
              {customs.length > 0 && (
                <Tooltip content="Manage custom visualizations">
                  <IconButton aria-label="Manage custom visualizations" onClick={() => setManaging(true)}>
                    <Settings2 className="size-3.5" />
                  </IconButton>
                </Tooltip>
              )}
              <Select value={value} onValueChange={(v) => v && setVisuals({ visualization: visualizationFor(String(v)) })} items={options}>
                <SelectTrigger size="sm" className="min-w-32">
                  <SelectValue />
                </SelectTrigger>
                <SelectContent>
                  {options.map((o) => (
                    <SelectItem key={o.value} value={o.value}>
                      {o.label}
                    </SelectItem>
                  ))}
                </SelectContent>
              </Select>
            </div>
          }
        >
          {flat && (
            <div className="flex flex-col gap-3">
              <Row>
                <span className={rowLabelClass}>Animation</span>
                <SegmentedControl
                  value={flat.orb_animation_mode}
                  onValueChange={(orb_animation_mode) => setFlat({ orb_animation_mode })}
                  options={[
                    { value: 'Default', label: 'Smooth' },
                    { value: 'Uneven', label: 'Uneven' },
                  ]}
                />
              </Row>
              {flat.orb_animation_mode === 'Uneven' && (
                <ValueSlider
                  label="Unevenness"
                  min={0}
                  max={100}
                  step={1}
                  value={flat.orb_unevenness}
                  onValueChange={(orb_unevenness) => setFlat({ orb_unevenness })}
                />
              )}
            </div>
          )}
          {custom && (
            <div className="flex flex-col gap-2">
              {custom.description && <p className="text-sm text-muted-foreground">{custom.description}</p>}
              <Row>
                <Label className={rowLabelClass} htmlFor="show-counter">
                  Show counter
                </Label>
                <Switch
                  id="show-counter"
                  checked={custom.show_counter}
                  onCheckedChange={(show) => {
                    service
                      .setShowCounter(custom.id, show)
                      .catch((error: unknown) => console.error(`failed to set show_counter of custom visualization ${custom.id}`, error));
                  }}
                />
              </Row>
              {custom.last_error && (
                <div role="alert" className="rounded-lg bg-destructive/10 px-3 py-2">
                  <p className="text-xs font-medium text-destructive">{customErrorHeadline(custom.last_error.kind, standIn)}</p>
                  <p className="line-clamp-4 font-mono text-xs break-all text-muted-foreground">{custom.last_error.message}</p>
                </div>
              )}
            </div>
          )}
        </CardSection>
        <VisualsPreview visuals={visuals} pattern={pattern} background={previewBackground} />
      </div>
      <CustomVisualizationsDialog open={managing} onOpenChange={setManaging} visualizations={customs} selectedId={custom?.id} />
    </SettingsCard>
  );
}

export function GeneralSection() {
  const { settings, update } = useSettingsForm();
  return (
    <SettingsCard description="System-level behaviour for Zeduv.">
      <Row>
        <Label className={rowLabelClass} htmlFor="launch-at-login">
          Launch at login
        </Label>
        <Switch
          id="launch-at-login"
          checked={settings.launch_at_login}
          onCheckedChange={(launch_at_login) => update((s) => ({ ...s, launch_at_login }))}
        />
      </Row>
    </SettingsCard>
  );
}

export function ShortcutsSection({ available }: { available: Shortcut[] }) {
  const { settings, update } = useSettingsForm();
  const names = available.map((s) => s.name);
  return (
    <SettingsCard description="Run macOS Shortcuts automatically when breathing events occur." contentClassName="space-y-5">
      {available.length === 0 ? (
        <p className="text-xs text-muted-foreground">No shortcuts found. Create shortcuts in the macOS Shortcuts app.</p>
      ) : (
        SHORTCUT_EVENTS.map(({ event, label }) => {
          const configured = settings.shortcuts[event] ?? [];
          const offered = names.filter((n) => !configured.some((c) => c.name === n));
          const setList = (list: Shortcut[]) => update((s) => ({ ...s, shortcuts: { ...s.shortcuts, [event]: list } }));
          return (
            <div key={event} className="space-y-2" data-shortcut-event={event}>
              <p className="text-xs text-muted-foreground">{label}</p>
              <div className="flex min-h-6 flex-wrap items-center gap-1.5">
                {configured.map((c) => {
                  const missing = !names.includes(c.name);
                  return (
                    <span
                      key={c.name}
                      title={missing ? 'This shortcut no longer exists in the macOS Shortcuts app' : undefined}
                      className={cn(
                        'inline-flex h-6 items-center gap-1 rounded-full border pr-1 pl-2.5 text-xs',
                        missing ? 'border-destructive/40 bg-destructive/10 text-destructive' : 'bg-muted/50',
                      )}
                    >
                      {missing && <TriangleAlert className="size-3" aria-hidden />}
                      {c.name}
                      <button
                        type="button"
                        aria-label={`Remove ${c.name}`}
                        className="inline-flex size-4 cursor-pointer items-center justify-center rounded-full hover:bg-foreground/10"
                        onClick={() => setList(removeShortcut(configured, c.name))}
                      >
                        <X className="size-3" />
                      </button>
                    </span>
                  );
                })}
                {offered.length > 0 && (
                  <select
                    aria-label={`Add shortcut to ${label}`}
                    value=""
                    onChange={(e) => e.target.value && setList(addShortcut(configured, e.target.value))}
                    className="h-6 cursor-pointer appearance-none rounded-full border border-dashed bg-transparent px-2.5 text-xs text-muted-foreground hover:text-foreground"
                  >
                    <option value="">+ Add shortcut</option>
                    {offered.map((n) => (
                      <option key={n} value={n}>
                        {n}
                      </option>
                    ))}
                  </select>
                )}
              </div>
            </div>
          );
        })
      )}
    </SettingsCard>
  );
}

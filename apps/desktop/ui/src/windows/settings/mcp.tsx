// The "MCP" and "Plugin" sections of the settings window: the switch of the local MCP server, its
// live status, the ready-made client configurations with the access token and its rotation, and
// the guide to the agent plugin.
import { ArrowRight, ChevronDown, Eye, EyeOff, RefreshCw, Sparkles } from 'lucide-react';
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { cn } from '../../lib/cn';
import { usePageVisible } from '../../lib/drawing/use-page-visible';
import { useMcpServer } from '../../lib/queries';
import { Badge, Label } from '../../components/ui/basics';
import { Button } from '../../components/ui/button';
import { CodeBlock, CopyButton } from '../../components/ui/code-block';
import {
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
  SegmentedControl,
  Switch,
} from '../../components/ui/layers';
import { Row, SettingsCard, helpClass, rowLabelClass, useSettingsForm } from '../../components/settings/form';
import {
  clientLabel,
  configTabs,
  maskConfig,
  maskToken,
  rotationError,
  sinceText,
  twoLineClip,
  type ClientTab,
  type ConnectionConfigs,
  type McpStatus,
} from './mcp-model';

const BENEFITS = [
  'Finds Zeduv on its own. No token to paste, and rotating the token needs no reconfiguring.',
  'Includes skills, such as designing your own breathing visualizations.',
];
// The plugin's source: its repository is also the marketplace Claude Code adds before it can
// install the plugin from it.
export const PLUGIN_REPOSITORY = 'zeduv/agent-plugin';
export const PLUGIN_REPOSITORY_URL = `https://github.com/${PLUGIN_REPOSITORY}`;
export const INSTALL_COMMANDS = [`/plugin marketplace add ${PLUGIN_REPOSITORY}`, '/plugin install zivaz-ozi-zeziv-iradov@zeduv'];

const monoChip = 'rounded-md bg-muted px-1.5 py-0.5 font-mono text-[0.6875rem] leading-4 text-foreground/80';
const labelClass = 'text-xs font-medium text-muted-foreground';

// ---- MCP section ----

export function McpSection({
  enabled,
  onEnabledChange,
  onOpenPlugin,
}: {
  enabled: boolean;
  onEnabledChange: (value: boolean) => void;
  onOpenPlugin?: () => void;
}) {
  const mcp = useMcpServer();
  const { status, configs } = mcp;
  return (
    <SettingsCard description="Let AI agents like Claude Code start breathing sessions in Zeduv.">
      <EnableRow enabled={enabled} onEnabledChange={onEnabledChange} />
      {enabled && <StatusBlock status={status} />}
      <PluginCard onOpenPlugin={onOpenPlugin} />
      {enabled && status?.running && configs && (
        <ManualSetup configs={configs} onRotateToken={() => mcp.rotateToken.mutateAsync(undefined)} />
      )}
    </SettingsCard>
  );
}

function EnableRow({ enabled, onEnabledChange }: { enabled: boolean; onEnabledChange: (value: boolean) => void }) {
  return (
    <Row>
      <Label className={rowLabelClass} htmlFor="mcp-enabled">
        Enable MCP server
      </Label>
      <Switch id="mcp-enabled" checked={enabled} onCheckedChange={(on: boolean) => onEnabledChange(on)} />
    </Row>
  );
}

function StatusBlock({ status }: { status: McpStatus | null }) {
  // The pulsing dot animates only while the page can be seen.
  const visible = usePageVisible();
  const running = status?.running === true;
  return (
    <div className="flex flex-col gap-4 rounded-xl border border-foreground/10 p-3" data-mcp-status>
      <div className="flex items-center gap-2 text-sm">
        <span
          aria-hidden
          className={cn(
            'size-2 shrink-0 rounded-full',
            running ? 'bg-success shadow-[0_0_8px] shadow-success/60' : 'bg-muted-foreground/50',
            !running && visible && 'animate-pulse',
          )}
        />
        {running ? (
          <span data-mcp-running>
            Running on <span className="font-mono text-xs">{status.url}</span>
          </span>
        ) : (
          <span className="text-muted-foreground">Starting…</span>
        )}
      </div>
      {running && (
        <>
          <ToolList tools={status.tools} />
          <ClientList status={status} />
        </>
      )}
    </div>
  );
}

function ToolList({ tools }: { tools: string[] }) {
  const list = useRef<HTMLUListElement>(null);
  const [clip, setClip] = useState<number | null>(null);
  const [expanded, setExpanded] = useState(false);

  // After every answer and every resize: how many lines the chips take.
  useLayoutEffect(() => {
    const el = list.current;
    if (!el) return;
    const measure = () => setClip(twoLineClip([...el.children].map((chip) => (chip as HTMLElement).offsetTop)));
    measure();
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, [tools]);

  return (
    <div className="flex flex-col gap-1.5">
      <span className={labelClass}>Tools</span>
      <ul
        ref={list}
        className="relative flex flex-wrap gap-1.5 overflow-hidden"
        style={clip !== null && !expanded ? { maxHeight: clip } : undefined}
        data-mcp-tools
      >
        {tools.map((tool) => (
          <li key={tool} className={monoChip}>
            {tool}
          </li>
        ))}
      </ul>
      {clip !== null && (
        <button
          type="button"
          className="flex w-fit cursor-pointer items-center gap-1 text-xs text-muted-foreground hover:text-foreground"
          onClick={() => setExpanded((e) => !e)}
        >
          {expanded ? 'Show less' : `Show all ${tools.length}`}
          <ChevronDown className={cn('size-3.5 transition-transform', expanded && 'rotate-180')} />
        </button>
      )}
    </div>
  );
}

function ClientList({ status }: { status: McpStatus }) {
  const now = Date.now();
  return (
    <div className="flex flex-col gap-1.5">
      <span className={labelClass}>Connected clients</span>
      {status.clients.length === 0 ? (
        <p className="text-sm text-muted-foreground">No clients connected yet.</p>
      ) : (
        <ul className="flex flex-col divide-y divide-foreground/5" data-mcp-clients>
          {status.clients.map((client) => (
            <li key={client.key} className="flex items-center justify-between gap-3 py-1.5 text-sm">
              <span className="flex min-w-0 items-baseline gap-2">
                <span className="truncate">{clientLabel(client)}</span>
                {client.version !== null && <span className="shrink-0 font-mono text-xs text-muted-foreground">{client.version}</span>}
              </span>
              <span className="shrink-0 text-xs text-muted-foreground">{sinceText(client.lastSeen, now)}</span>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

function Benefits({ iconClassName }: { iconClassName?: string }) {
  return (
    <ul className="flex flex-col gap-1.5 text-sm">
      {BENEFITS.map((benefit) => (
        <li key={benefit} className="flex gap-2">
          <Sparkles className={cn('mt-0.5 size-3.5 shrink-0 text-primary', iconClassName)} />
          <span>{benefit}</span>
        </li>
      ))}
    </ul>
  );
}

function InstallCommands() {
  return (
    <div className="flex flex-col gap-2">
      {INSTALL_COMMANDS.map((command) => (
        <CodeBlock key={command} text={command} />
      ))}
      <p className={helpClass}>Run them one at a time.</p>
    </div>
  );
}

function PluginCard({ onOpenPlugin }: { onOpenPlugin?: () => void }) {
  return (
    <div className="flex flex-col gap-3 rounded-xl border border-primary/30 bg-primary/5 p-4" data-mcp-plugin-card>
      <div className="flex items-center justify-between gap-2">
        <h3 className="text-sm font-medium">Zeduv agent plugin for Claude Code</h3>
        <Badge variant="outline">
          <Sparkles /> Recommended
        </Badge>
      </div>
      <Benefits />
      <InstallCommands />
      {onOpenPlugin && (
        <div className="flex justify-end">
          <Button variant="glass-primary" size="sm" onClick={onOpenPlugin}>
            Setup guide <ArrowRight />
          </Button>
        </div>
      )}
    </div>
  );
}

function ManualSetup({ configs, onRotateToken }: { configs: ConnectionConfigs; onRotateToken: () => Promise<unknown> }) {
  const [tab, setTab] = useState<ClientTab>('claudeCode');
  const [revealed, setRevealed] = useState(false);
  const [rotating, setRotating] = useState(false);
  const tabs = configTabs(configs);
  const selected = tabs.find((t) => t.value === tab) ?? tabs[0];
  const token = configs.token;
  return (
    <div className="flex flex-col gap-4" data-mcp-manual>
      <div className="flex flex-col gap-1">
        <h3 className="text-sm font-medium">Manual setup</h3>
        <p className={helpClass}>For other agents, or if you prefer to configure the connection yourself. Needs the access token.</p>
      </div>
      <div className="flex flex-col gap-2">
        <span className={labelClass}>Connect an agent</span>
        <SegmentedControl
          value={selected.value}
          onValueChange={setTab}
          options={tabs.map((t) => ({ value: t.value, label: t.label }))}
          className="w-fit flex-wrap"
        />
        <p className={helpClass}>{selected.hint}</p>
        <CodeBlock text={selected.text} shown={revealed ? selected.text : maskConfig(selected.text, token)} />
      </div>
      <div className="flex flex-col gap-2">
        <span className={labelClass}>Access token</span>
        <div className="flex items-center gap-1">
          <div className="min-w-0 grow truncate rounded-lg bg-muted px-3 py-2 font-mono text-xs select-all" data-mcp-token>
            {revealed ? token : maskToken(token)}
          </div>
          <Button
            variant="ghost"
            size="icon-sm"
            aria-label={revealed ? 'Hide token' : 'Show token'}
            title={revealed ? 'Hide token' : 'Show token'}
            onClick={() => setRevealed((r) => !r)}
          >
            {revealed ? <EyeOff /> : <Eye />}
          </Button>
          <CopyButton text={token} />
        </div>
        <div className="flex flex-wrap items-center justify-between gap-2">
          <p className={helpClass}>Connected agents need the new config after rotating.</p>
          <Button variant="glass-primary" size="sm" onClick={() => setRotating(true)}>
            <RefreshCw /> Rotate token
          </Button>
        </div>
      </div>
      <RotateDialog open={rotating} onOpenChange={setRotating} onRotateToken={onRotateToken} />
    </div>
  );
}

function RotateDialog({
  open,
  onOpenChange,
  onRotateToken,
}: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  onRotateToken: () => Promise<unknown>;
}) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const mounted = useRef(true);
  useEffect(
    () => () => {
      mounted.current = false;
    },
    [],
  );
  useEffect(() => {
    if (open) setError(null);
  }, [open]);

  const confirm = async () => {
    if (busy) return;
    setBusy(true);
    setError(null);
    try {
      await onRotateToken();
      if (mounted.current) onOpenChange(false);
    } catch (e) {
      if (mounted.current) setError(rotationError(e));
    } finally {
      if (mounted.current) setBusy(false);
    }
  };

  return (
    <Dialog open={open} onOpenChange={(next: boolean) => !busy && onOpenChange(next)}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>Rotate access token</DialogTitle>
          <DialogDescription>
            The current token stops working right away. Connected agents lose access until you update their config with the new token.
          </DialogDescription>
        </DialogHeader>
        {error !== null && (
          <p className="text-sm text-destructive" role="alert">
            {error}
          </p>
        )}
        <DialogFooter>
          <Button variant="ghost" size="sm" disabled={busy} onClick={() => onOpenChange(false)}>
            Cancel
          </Button>
          <Button variant="destructive" size="sm" disabled={busy} onClick={() => void confirm()}>
            {busy ? 'Rotating' : 'Rotate token'}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

// ---- Plugin section ----

function Step({ n, title, children }: { n: number; title: string; children: ReactNode }) {
  return (
    <li className="flex gap-3">
      <span className="flex size-6 shrink-0 items-center justify-center rounded-full bg-primary/15 text-xs font-medium text-primary-text">
        {n}
      </span>
      <div className="flex min-w-0 grow flex-col gap-2 pt-0.5">
        <h3 className="text-sm font-medium">{title}</h3>
        {children}
      </div>
    </li>
  );
}

const code = 'rounded bg-muted px-1 py-0.5 font-mono text-xs text-foreground';

export function PluginSection() {
  const { settings, update } = useSettingsForm();
  const enabled = settings.mcp_settings.enabled;
  const setEnabled = (on: boolean) => update((s) => ({ ...s, mcp_settings: { ...s.mcp_settings, enabled: on } }));
  return (
    <SettingsCard description="The easiest way to connect Claude Code to Zeduv. The plugin bundles the MCP connection with skills.">
      <Benefits />
      <ol className="flex flex-col gap-5">
        <Step n={1} title="Turn on the MCP server">
          <EnableRow enabled={enabled} onEnabledChange={setEnabled} />
          <p className={helpClass}>The plugin connects through it, so keep Zeduv running.</p>
        </Step>
        <Step n={2} title="Install the plugin in Claude Code">
          <InstallCommands />
        </Step>
        <Step n={3} title="Check the connection">
          <p className="text-sm text-muted-foreground">
            Run <code className={code}>/mcp</code> and check that <code className={code}>zeduv</code> is connected. Then ask Claude to{' '}
            <span className="text-foreground">“start a short breathing session”</span>, or to{' '}
            <span className="text-foreground">“make me a calm ocean-wave breathing visualization”</span>.
          </p>
        </Step>
      </ol>
      <div className="flex flex-col gap-2 pt-1" data-plugin-source>
        <h3 className="text-sm font-medium">Source &amp; troubleshooting</h3>
        <div className="flex items-center gap-1">
          <div className="min-w-0 grow truncate rounded-lg bg-muted px-3 py-2 font-mono text-xs select-all">{PLUGIN_REPOSITORY_URL}</div>
          <CopyButton text={PLUGIN_REPOSITORY_URL} />
        </div>
      </div>
    </SettingsCard>
  );
}

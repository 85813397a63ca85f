// The settings window's "Updates" section: where the updater stands, the one action that fits,
// and whether updates download by themselves. It keeps no state of its own: the status comes
// from the core's "update-status" events through useUpdateChannel.
import type { UpdateStatus } from '../../lib/bindings';
import { Button } from '../../components/ui/button';
import { Switch } from '../../components/ui/layers';
import { Label } from '../../components/ui/basics';
import { Row, SettingsCard, rowLabelClass } from '../../components/settings/form';

function Action({ onClick, children }: { onClick: () => void; children: string }) {
  return (
    <Button variant="glass-primary" size="sm" className="px-4 text-foreground" onClick={onClick}>
      {children}
    </Button>
  );
}

function Version({ children }: { children: string }) {
  return <span className="font-medium text-primary-text">{children}</span>;
}

function StatusLine({ children, action }: { children: React.ReactNode; action?: React.ReactNode }) {
  return (
    <div className="flex min-h-9 items-center justify-between gap-4">
      <p className="text-sm text-foreground/90">{children}</p>
      {action}
    </div>
  );
}

function DownloadProgress({ version, progress }: { version: string; progress: number | null }) {
  const percent = progress === null ? null : Math.round(progress * 100);
  return (
    <div className="flex flex-col gap-2 py-1" data-testid="update-progress">
      <div className="flex items-center justify-between text-sm">
        <span className="text-foreground/90">Downloading {version}…</span>
        {percent !== null && <span className="font-mono text-xs text-muted-foreground tabular-nums">{percent}%</span>}
      </div>
      <div className="h-1.5 w-full overflow-hidden rounded-full bg-foreground/10">
        <div
          className="h-full rounded-full bg-primary transition-[width] duration-300 ease-out"
          style={{ width: percent === null ? '100%' : `${Math.min(Math.max(percent, 0), 100)}%` }}
        />
      </div>
    </div>
  );
}

function StatusBlock({
  status,
  checkForUpdate,
  downloadUpdate,
  restartToUpdate,
}: {
  status: UpdateStatus;
  checkForUpdate: () => void;
  downloadUpdate: () => void;
  restartToUpdate: () => void;
}) {
  switch (status.state) {
    case 'idle':
      return <StatusLine action={<Action onClick={checkForUpdate}>Check for update</Action>}>You're up to date.</StatusLine>;
    case 'checking':
      return <StatusLine>Checking for updates…</StatusLine>;
    case 'available':
      return (
        <StatusLine action={<Action onClick={downloadUpdate}>Download update</Action>}>
          Version <Version>{status.version}</Version> is available.
        </StatusLine>
      );
    case 'downloading':
      return <DownloadProgress version={status.version} progress={status.progress} />;
    case 'ready':
      return (
        <div className="flex flex-col gap-1">
          <StatusLine action={<Action onClick={restartToUpdate}>Restart to update</Action>}>
            Version <Version>{status.version}</Version> is ready. Restarting takes a few seconds.
          </StatusLine>
          <p className="text-xs text-muted-foreground">Or it installs the next time you quit Zeduv.</p>
        </div>
      );
    case 'installing':
      return <StatusLine>Installing {status.version}…</StatusLine>;
    case 'error':
      return (
        <StatusLine action={<Action onClick={checkForUpdate}>Try again</Action>}>
          <span className="text-destructive">{status.message || 'An error occurred while checking for updates.'}</span>
        </StatusLine>
      );
  }
}

/**
 * The section of a build without an update server: its updates come with the system's packages,
 * so it says so once and offers nothing that could not act.
 */
export function SystemPackagesUpdatesSection() {
  return (
    <SettingsCard description="Keep Zeduv up to date.">
      <StatusLine>Zeduv is updated with your system&rsquo;s packages, through your software centre or package manager.</StatusLine>
    </SettingsCard>
  );
}

export function UpdatesSection({
  status,
  autoDownload,
  onAutoDownloadChange,
  checkForUpdate,
  downloadUpdate,
  restartToUpdate,
  ready = true,
}: {
  status: UpdateStatus;
  /** False while it is not yet known whether this build updates itself: nothing is offered then. */
  ready?: boolean;
  autoDownload: boolean;
  onAutoDownloadChange: (value: boolean) => void;
  checkForUpdate: () => void;
  downloadUpdate: () => void;
  restartToUpdate: () => void;
}) {
  return (
    <SettingsCard description="Keep Zeduv up to date.">
      {ready ? (
        <StatusBlock status={status} checkForUpdate={checkForUpdate} downloadUpdate={downloadUpdate} restartToUpdate={restartToUpdate} />
      ) : (
        <div className="min-h-9" aria-busy />
      )}
      <Row className={ready ? undefined : 'invisible'}>
        <Label className={rowLabelClass} htmlFor="auto-download">
          Download updates automatically
        </Label>
        <Switch id="auto-download" checked={autoDownload} onCheckedChange={onAutoDownloadChange} />
      </Row>
    </SettingsCard>
  );
}

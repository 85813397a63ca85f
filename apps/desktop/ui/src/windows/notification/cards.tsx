// The two cards of the notification window: the reminder that offers a breath and counts down,
// and the notice of a new version.
import { promptAction, type BreathingPromptAction } from '@zeduv/core';
import logoMark from '../../assets/logo_mark_128.png';
import { NotificationCard as Card } from './card';

export type UpdateNotificationAction = 'RestartNow' | 'Download' | 'Later';

const Logo = () => <img src={logoMark} alt="" width={24} height={24} className="size-6" draggable={false} />;

/** The reminder card. Its countdown shows the time left; running out, it answers nothing: the core decides. */
export function ReminderCard({ duration, onAnswer }: { duration: number; onAnswer: (action: BreathingPromptAction) => void }) {
  return (
    <Card.Countdown seconds={duration - 1}>
      <Card.Root>
        <Card.Header>
          <Card.Media>
            <Card.CountdownRing />
            <Logo />
          </Card.Media>
          <Card.Text>
            <Card.Title>Take a breath</Card.Title>
            <Card.Description>Get ready for your breathing exercise.</Card.Description>
          </Card.Text>
          <Card.Meta>
            <Card.CountdownTime />
          </Card.Meta>
        </Card.Header>
        <Card.Actions>
          <Card.PrimaryAction onClick={() => onAnswer(promptAction.startNow())}>Start now</Card.PrimaryAction>
          <Card.Action onClick={() => onAnswer(promptAction.snooze(60))}>+ 1 min</Card.Action>
          <Card.Action onClick={() => onAnswer(promptAction.snooze(120))}>+ 2 min</Card.Action>
          <Card.Dismiss onClick={() => onAnswer(promptAction.skip())}>Skip</Card.Dismiss>
        </Card.Actions>
      </Card.Root>
    </Card.Countdown>
  );
}

export type UpdateStatus = { state: string; version?: unknown };

export function UpdateCard({ status, onAnswer }: { status?: UpdateStatus; onAnswer: (action: UpdateNotificationAction) => void }) {
  const version = status && typeof status.version === 'string' ? status.version : null;
  const downloaded = status?.state !== 'available';
  return (
    <Card.Root>
      <Card.Header>
        <Card.Media>
          <Logo />
        </Card.Media>
        <Card.Text>
          <Card.Title>
            {version ? (
              <>
                Zeduv <span className="font-mono">{version}</span>
              </>
            ) : (
              'A new version of Zeduv'
            )}
            {' is '}
            {downloaded ? 'ready' : 'available'}
          </Card.Title>
          <Card.Description>
            {downloaded
              ? 'Restarting takes a few seconds. Your settings stay as they are.'
              : 'Download it now and restart when it suits you.'}
          </Card.Description>
        </Card.Text>
      </Card.Header>
      <Card.Actions>
        {downloaded ? (
          <Card.PrimaryAction onClick={() => onAnswer('RestartNow')}>Restart now</Card.PrimaryAction>
        ) : (
          <Card.PrimaryAction onClick={() => onAnswer('Download')}>Download</Card.PrimaryAction>
        )}
        <Card.Dismiss onClick={() => onAnswer('Later')}>Later</Card.Dismiss>
      </Card.Actions>
    </Card.Root>
  );
}

import { TimekeeperButton } from '../timekeeper/TimekeeperButton';
import { Placeholder } from './Placeholder';

export default function SettingsRoot() {
  return (
    <>
      <Placeholder title="Settings" />
      {/* Until the settings window's navigation exists, the timekeeper opens from its corner. */}
      <TimekeeperButton className="fixed bottom-4 left-4" />
    </>
  );
}

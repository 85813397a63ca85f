import { Placeholder } from './Placeholder';

export default function SettingsRoot() {
  return <Placeholder title="Settings" />;
}

import { Placeholder } from './Placeholder';

export default function NotificationRoot() {
  return <Placeholder title="Notification" />;
}

import { Placeholder } from './Placeholder';

export default function BreathingRoot() {
  return <Placeholder title="Breathe" />;
}

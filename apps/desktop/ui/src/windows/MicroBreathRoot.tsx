import { Placeholder } from './Placeholder';

export default function MicroBreathRoot() {
  return <Placeholder title="Micro Breath" />;
}

// The breathing presets as a deck of session cards; the front card is the current choice.
import { ChevronLeft, ChevronRight } from 'lucide-react';
import { useMemo, type Ref } from 'react';
import type { BreathCyclePreset, BreathingPatternConfig } from '../../lib/bindings';
import { patternConfig } from '../../lib/helpers/records';
import { presetStats, sortPresets } from '../../lib/library/card-art';
import { useData } from '../../providers/data';
import { usePlatformContext } from '../../providers/platform';
import { SessionCard } from '../library/cards';
import { IconButton } from '../ui/basics';
import { CardCarousel, type CarouselHandle } from './card-carousel';

export interface DeckCard {
  key: string;
  title: string;
  description: string;
  imageSrc: string;
  preset: BreathCyclePreset;
  pattern: BreathingPatternConfig;
}

/** One card per preset, in the library's order, each standing for the choice it would make. */
export function deckCards(
  presets: BreathCyclePreset[],
  current: BreathingPatternConfig,
  image: (preset: BreathCyclePreset) => string,
): DeckCard[] {
  return sortPresets(presets).map((preset) => ({
    key: `preset:${preset.id}`,
    title: preset.label,
    description: preset.description,
    imageSrc: image(preset),
    preset,
    pattern: patternConfig.forPreset(current, preset.id),
  }));
}

export function SessionDeck({
  current,
  onActiveChange,
  className,
  ref,
}: {
  current: BreathingPatternConfig;
  onActiveChange?: (card: DeckCard) => void;
  className?: string;
  ref?: Ref<CarouselHandle>;
}) {
  const { presets, presetMeta } = useData();
  const cards = useMemo(() => deckCards(presets, current, (p) => presetMeta(p).image), [presets, current, presetMeta]);
  if (cards.length === 0) return null;
  const initialKey = 'Static' in current ? `preset:${current.Static.preset_id}` : undefined;
  return (
    <CardCarousel
      ref={ref}
      label="Sessions"
      items={cards}
      itemKey={(c) => c.key}
      initialKey={initialKey}
      onActiveChange={onActiveChange}
      className={className}
      renderCard={(c) => (
        <SessionCard
          title={c.title}
          description={c.description}
          imageSrc={c.imageSrc}
          stats={presetStats(c.preset.pattern, 'Static' in c.pattern ? c.pattern.Static.rounds : 0)}
        />
      )}
    />
  );
}

export function DeckButtons({ deck }: { deck: CarouselHandle | null }) {
  const { isDesktop } = usePlatformContext();
  if (!isDesktop) return null;
  const round = 'size-9 rounded-full border bg-background/60 backdrop-blur-sm [&_svg]:size-4';
  return (
    <div className="flex items-center justify-center gap-3">
      <IconButton aria-label="Previous" className={round} onClick={() => deck?.previous()}>
        <ChevronLeft />
      </IconButton>
      <IconButton aria-label="Next" className={round} onClick={() => deck?.next()}>
        <ChevronRight />
      </IconButton>
    </div>
  );
}

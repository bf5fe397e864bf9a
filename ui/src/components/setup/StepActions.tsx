interface StepActionsProps {
  back(): void;
  next(): void;
}

// The "Back" and "Next" row at the foot of a setup step.
export function StepActions({ back, next }: StepActionsProps) {
  return (
    <div class="setup-actions">
      <button type="button" onClick={back}>
        Back
      </button>
      <button type="button" class="primary" onClick={next}>
        Next
      </button>
    </div>
  );
}

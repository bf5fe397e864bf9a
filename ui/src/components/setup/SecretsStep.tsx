import { Field } from "../forms/Field";
import { StepActions } from "./StepActions";

interface SecretsStepProps {
  names: string[];
  secrets: ReadonlyMap<string, string>;
  setSecret(name: string, value: string): void;
  back(): void;
  next(): void;
}

export function SecretsStep({ names, secrets, setSecret, back, next }: SecretsStepProps) {
  return (
    <div class="setup-step">
      <p>Some tools need credentials. Keys are stored in your OS keyring, never in plaintext.</p>
      <div class="setup-secrets">
        {names.map((name) => (
          <Field key={name} label={name} type="password" value={secrets.get(name) ?? ""} onValue={(value) => setSecret(name, value)} />
        ))}
      </div>
      <StepActions back={back} next={next} />
    </div>
  );
}

// A new user signed up on the server, with an organisation of their own made
// active: where most suites against the team-server double begin.
import type { ServerClient } from "../server/ServerClient";

export interface TeamSeed {
  name: string;
  email: string;
  team: { name: string; slug: string };
}

export async function signUpWithTeam(api: ServerClient, seed: TeamSeed) {
  const user = await api.signUp({ name: seed.name, email: seed.email, password: "correct horse battery" });
  const org = await api.createOrganization(seed.team);
  await api.setActiveOrganization(org.id);
  return { user, orgId: org.id };
}

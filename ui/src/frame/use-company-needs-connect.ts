import { useEffect, useState } from 'react';
import { useAuth } from './auth';
import { onOrganizationLinksChanged, organizationForCompany } from './organizations';

// True when a signed-in user's company has no organization yet (the "Connect company"
// prompts); false when signed out, for a blank name, or when the lookup fails.
export function useCompanyNeedsConnect(name: string): boolean {
  const signedIn = useAuth().session !== null;
  const [needsConnect, setNeedsConnect] = useState(false);
  const [linksChanged, setLinksChanged] = useState(0);
  useEffect(() => onOrganizationLinksChanged(() => setLinksChanged((count) => count + 1)), []);
  useEffect(() => {
    let current = true;
    if (!signedIn || name.trim() === '') {
      setNeedsConnect(false);
      return;
    }
    organizationForCompany(name).then(
      (organization) => current && setNeedsConnect(organization === null),
      () => current && setNeedsConnect(false),
    );
    return () => {
      current = false;
    };
  }, [name, signedIn, linksChanged]);
  return needsConnect;
}


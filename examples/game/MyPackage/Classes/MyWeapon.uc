//=============================================================================
// MyWeapon: a rifle that fires in bursts. Every function below has a body,
// so the editor's build keeps only the declarations.
//=============================================================================
class MyWeapon extends Weapon;

var() int BurstCount;
var() float BurstDelay;
var int ShotsLeft;

native function bool CanFire();

simulated function PostBeginPlay()
{
	Super.PostBeginPlay();
	ShotsLeft = BurstCount;
}

function Fire(float Value)
{
	if (ShotsLeft > 0)
	{
		ShotsLeft--;
		SetTimer(BurstDelay, false);
	}
}

event Timer()
{
	if (ShotsLeft > 0) { Fire(0); }
}

auto state Idle
{
	function BeginState()
	{
		ShotsLeft = BurstCount;
	}
}

state Firing
{
Begin:
	Sleep(BurstDelay);
	GotoState('Idle');
}

defaultproperties
{
	BurstCount=3
	BurstDelay=0.1
}

// MyPawn: the player's body in this package.
class MyPawn extends Pawn;

var int Armor;
var float SprintSpeed; // a trailing note that mentions function stays

native final function int GetArmor();

simulated event Landed(vector HitNormal)
{
	TakeFallingDamage();
}

function TakeDamage(int Damage, Pawn InstigatedBy)
{
	local int Absorbed;
	Absorbed = Min(Armor, Damage / 2);
	Armor -= Absorbed;
	Super.TakeDamage(Damage - Absorbed, InstigatedBy);
}

defaultproperties
{
	Armor=50
	SprintSpeed=600.0
}
